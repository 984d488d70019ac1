"""Pointer objects: ownership mark, text and integer forms, comparison, links,
the "this" look-up, and what releasing them does."""

import re
import struct
import textwrap
import weakref

import zarntest
from zarntest import SIM, captured, run_python
import _zarnfieldctrl as m
import zarnfieldctrl  # noqa: F401  registers the proxy classes and their delete functions

REPR = re.compile(r"^<Swig Object of type '([^']*)' at (0x[0-9a-f]+)>")
SET_PORT_STATE = 'SetPortState not implemented\n'


def address_from_text(pointer):
    """The native address encoded in the plain text form."""
    return struct.unpack('<Q', str(pointer)[1:17].decode('hex'))[0]


class FailingTruth(object):

    def __nonzero__(self):
        raise ZeroDivisionError('no truth')


class PointerObjectTest(zarntest.SimTestCase):

    def setUp(self):
        super(PointerObjectTest, self).setUp()
        SIM.add_bridge()
        with captured():
            self.controller = m.Open(0)

    def tearDown(self):
        m.delete_ZarnFieldCtrlNCA(self.controller)
        super(PointerObjectTest, self).tearDown()

    def test_ownership_mark(self):
        crystal = m.new_CrystalField(self.controller)
        self.assertIs(True, crystal.own())
        self.assertIs(True, crystal.own(0))  # returns the mark as it was
        self.assertIs(False, crystal.own())
        self.assertIs(False, crystal.own([1]))
        self.assertIs(True, crystal.own())
        self.assertIsNone(crystal.disown())
        self.assertIs(False, crystal.own())
        self.assertIsNone(crystal.acquire())
        self.assertIs(True, crystal.own())
        with self.assertRaises(ZeroDivisionError):
            crystal.own(FailingTruth())
        self.assertIs(True, crystal.own())
        with self.assertRaises(TypeError):
            crystal.own(1, 2)
        self.assertIs(False, self.controller.this.own())  # Open's result is not owning
        m.delete_CrystalField(crystal)
        self.assertIs(False, crystal.own())  # cleared by the delete function

    def test_text_and_integer_forms(self):
        crystal = m.new_CrystalField(self.controller)
        radio = m.new_ZarnNetField(self.controller)
        text = repr(crystal)
        match = REPR.match(text)
        self.assertEqual(text, match.group(0))
        self.assertEqual('CrystalField *', match.group(1))
        self.assertEqual(id(crystal), int(match.group(2), 16))
        self.assertEqual(text, crystal.__repr__())
        self.assertRegexpMatches(str(crystal), r'^_[0-9a-f]{16}_p_CrystalField$')
        self.assertEqual(address_from_text(crystal), int(crystal))
        self.assertEqual(int(crystal), long(crystal))
        self.assertEqual('%x' % int(crystal), hex(crystal))
        self.assertEqual('%o' % int(crystal), oct(crystal))
        self.assertNotEqual(int(crystal), int(radio))
        self.assertEqual('ZarnFieldCtrlNCA *', REPR.match(repr(self.controller.this)).group(1))

        crystal.append(radio)  # a linked object shows after its holder
        self.assertEqual(text + repr(radio), repr(crystal))
        box = m.ZarnFieldCtrlNCA_GetFieldHandle(self.controller)
        self.assertRegexpMatches(str(box), r'^_[0-9a-f]{16}_p_ZARN_FIELD_DEV$')
        self.assertEqual('ZARN_FIELD_DEV *', REPR.match(repr(box)).group(1))
        box.disown()  # dropped silently; the leak line has its own test
        m.delete_ZarnNetField(radio)
        m.delete_CrystalField(crystal)

    def test_comparison_by_native_address(self):
        first = m.new_CrystalField(self.controller)
        second = m.new_CrystalField(self.controller)
        low, high = sorted([first, second], key=int)
        self.assertTrue(low < high and low <= high and high > low and high >= low)
        self.assertTrue(low != high and not low == high)
        self.assertEqual(-1, cmp(low, high))
        self.assertEqual(0, cmp(low, low))
        self.assertTrue(low == low)
        self.assertFalse(low == 5)
        self.assertTrue(low != 'x')
        m.delete_CrystalField(first)
        m.delete_CrystalField(second)

    def test_links(self):
        crystal = m.new_CrystalField(self.controller)
        radio = m.new_ZarnNetField(self.controller)
        self.assertIsNone(crystal.next())
        with self.assertRaisesRegexp(TypeError, '^Attempt to append a non SwigPyObject$'):
            crystal.append(3)
        crystal.append(radio)
        self.assertIs(radio, crystal.next())
        with self.assertRaisesRegexp(ValueError, 'already in this chain'):
            radio.append(radio)
        with self.assertRaisesRegexp(ValueError, 'already in this chain'):
            crystal.append(radio)
        # A pointer argument takes the first object of the chain that fits.
        with captured() as output:
            m.FieldBase_Disable(crystal)  # the crystal field itself
            m.ZarnNetField_Shutdown(crystal)  # the linked radio field
        self.assertEqual(SET_PORT_STATE * 7, output.stderr)
        m.delete_ZarnNetField(crystal)  # deletes the linked radio field
        self.assertIs(False, radio.own())
        self.assertIs(True, crystal.own())
        m.delete_CrystalField(crystal)

    def test_this_lookup(self):
        crystal = m.new_CrystalField(self.controller)

        class NewStyle(object):
            pass

        class OldStyle:
            pass

        class Slotted(object):
            __slots__ = ('pointer',)
            this = property(lambda self: self.pointer)

        class Computed(object):
            __slots__ = ()

            def __getattr__(self, name):
                if name == 'this':
                    return crystal
                raise AttributeError(name)

        new_style, old_style, slotted = NewStyle(), OldStyle(), Slotted()
        new_style.this = crystal
        old_style.this = crystal
        slotted.pointer = crystal
        outer = NewStyle()
        outer.this = new_style  # "this" leading to an object with a "this" of its own
        holders = [crystal, new_style, old_style, slotted, Computed(), outer,
                   weakref.proxy(new_style)]
        for holder in holders:
            with captured() as output:
                m.CrystalField_Idle(holder)
                m.FieldBase_Idle(holder)
            self.assertEqual(SET_PORT_STATE * 14, output.stderr, repr(holder))

        looped = NewStyle()
        looped.this = looped
        unset = Slotted()
        gone = weakref.proxy(NewStyle())
        for holder in (looped, NewStyle(), OldStyle(), unset, gone):
            with self.assertRaises(TypeError) as raised:
                m.CrystalField_Idle(holder)
            self.assertEqual("in method 'CrystalField_Idle', argument 1 of type 'CrystalField *'",
                             str(raised.exception))
        m.delete_CrystalField(crystal)

    def test_dropped_handle_box_reports_a_leak_on_stdout(self):
        with captured() as output:
            box = m.ZarnFieldCtrlNCA_GetFieldHandle(self.controller)
            self.assertIs(True, box.own())
            del box
        self.assertEqual("swig/python detected a memory leak of type 'ZARN_FIELD_DEV *', "
                         "no destructor found.\n", output.stdout)
        self.assertEqual('', output.stderr)
        # The handle inside is untouched: the controller still answers.
        with captured():
            self.assertTrue(m.ZarnFieldCtrlNCA_CheckPresence(self.controller))
        with captured() as output:
            box = m.ZarnFieldCtrlNCA_GetFieldHandle(self.controller)
            box.disown()
            del box
        self.assertEqual('', output.stdout)


class ReleaseTest(zarntest.SimTestCase):
    """What releasing a pointer object deletes. Each case runs in a fresh
    interpreter: registrations last for the process, and some cases leave
    native objects behind on purpose."""

    PRELUDE = '''
        import time, _zarnfieldctrl as m, zarntest
        zarntest.SIM.reset()
        zarntest.SIM.add_bridge()
        controller = m.Open(0)
        def writing():
            # An idle field's worker writes in every 25 ms tick; give a
            # loaded machine plenty of time before deciding it does not.
            before = len(zarntest.SIM.transfers())
            return zarntest.wait_until(lambda: len(zarntest.SIM.transfers()) > before + 2,
                                       timeout=5)
        def stopped():
            before = len(zarntest.SIM.transfers())
            time.sleep(0.3)
            return len(zarntest.SIM.transfers()) == before
        def idle_radio_field():
            field = m.new_ZarnNetField(controller)
            m.ZarnNetField_Idle(field)
            assert writing()
            return field
    '''

    def run_case(self, code):
        status, out, err = run_python(textwrap.dedent(self.PRELUDE) + textwrap.dedent(code))
        self.assertEqual(0, status, err)
        return out

    def test_owning_release_deletes_through_the_proxy_class(self):
        out = self.run_case('''
            import zarnfieldctrl
            field = idle_radio_field()
            del field  # ZarnNetField's __swig_destroy__: the worker stops
            print stopped()
            controller.acquire()
            del controller  # now owning: deleted, the bridge closed
            print zarntest.SIM.open_handles()
        ''')
        self.assertEqual('True\n0\n', out)

    def test_non_owning_release_deletes_nothing(self):
        out = self.run_case('''
            import zarnfieldctrl
            field = idle_radio_field()
            field.disown()
            del field
            print writing()
            del controller  # Open's result: the bridge stays open and claimed
            print zarntest.SIM.open_handles()
        ''')
        self.assertEqual('True\n1\n', out)

    def test_delete_function_then_release_deletes_once(self):
        out = self.run_case('''
            import zarnfieldctrl
            field = idle_radio_field()
            m.delete_ZarnNetField(field)
            print stopped(), field.own()
            m.delete_ZarnNetField(field)  # deleted before: left alone
            m.delete_FieldBase(field)
            field.acquire()
            del field  # the release deletes again through the class: nothing happens
            m.delete_ZarnFieldCtrlNCA(controller)
            m.delete_ZarnFieldCtrlNCA(controller)
            print zarntest.SIM.open_handles(), zarntest.SIM.violations()
        ''')
        self.assertEqual('True False\n0 []\n', out)

    def test_types_without_a_class_report_leaks(self):
        out = self.run_case('''
            crystal = m.new_CrystalField(controller)
            del crystal
            controller.acquire()
            del controller
            print 'open handles', zarntest.SIM.open_handles()
        ''')
        self.assertEqual("swig/python detected a memory leak of type 'CrystalField *', no "
                         "destructor found.\nswig/python detected a memory leak of type "
                         "'ZarnFieldCtrlNCA *', no destructor found.\nopen handles 1\n", out)

    def test_destroy_function_taking_a_tuple_gets_a_non_owning_copy(self):
        out = self.run_case('''
            seen = []
            def destroy(pointer):
                seen.append((int(pointer), pointer.own(), repr(pointer).split(' at ')[0]))
            class Crystal(object):
                __swig_destroy__ = staticmethod(destroy)
            m.CrystalField_swigregister(Crystal)
            crystal = m.new_CrystalField(controller)
            address = int(crystal)
            del crystal
            print seen == [(address, False, "<Swig Object of type 'CrystalField *'")]
        ''')
        self.assertEqual('True\n', out)

    def test_builtin_one_argument_destroy_function_gets_the_object_itself(self):
        out = self.run_case('''
            kept = []
            class Crystal(object):
                __swig_destroy__ = kept.append
            m.CrystalField_swigregister(Crystal)
            crystal = m.new_CrystalField(controller)
            identity = id(crystal)
            del crystal
            # Kept by the destroy function: it lives on, no longer owning.
            print len(kept), id(kept[0]) == identity, kept[0].own()
            print repr(kept[0]).startswith("<Swig Object of type 'CrystalField *'")
            del kept[:]
        ''')
        self.assertEqual('1 True False\nTrue\n', out)

    def test_failing_destroy_function_is_reported_and_a_pending_exception_kept(self):
        status, out, err = run_python(textwrap.dedent(self.PRELUDE) + textwrap.dedent('''
            def destroy(pointer):
                raise RuntimeError('cannot destroy')
            class Crystal(object):
                __swig_destroy__ = staticmethod(destroy)
            m.CrystalField_swigregister(Crystal)
            try:
                crystal = m.new_CrystalField(controller)
                raise KeyError('pending')
            except KeyError as error:
                del crystal
                print 'still', error
        '''))
        self.assertEqual((0, "still 'pending'\n"), (status, out), err)
        self.assertRegexpMatches(err, r'Exception RuntimeError: .*cannot destroy.* ignored')


if __name__ == '__main__':
    zarntest.main()

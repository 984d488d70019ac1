"""Counting and opening controllers, the controller's functions, handle boxes,
deletion and ownership, against simulated bridges."""

import ctypes
import textwrap

import zarntest
from zarntest import SIM, captured, run_python
import _zarnfieldctrl as m
import zarnfieldctrl


def handle_of(controller):
    """The device handle a controller holds (an address), None for none."""
    box = m.ZarnFieldCtrlNCA_GetFieldHandle(controller)
    box.disown()  # only looked at: no leak report for this box
    return ctypes.c_void_p.from_address(int(box)).value  # the box holds a copy of the value


def open_and_see(index):
    """Open(index) and the simulated device it talked to (None for none)."""
    SIM.clear_events()
    with captured():
        controller = m.Open(index)
    devices = set(transfer.device for transfer in SIM.transfers())
    assert len(devices) <= 1, devices
    return controller, (devices.pop() if devices else None)


class OpenTest(zarntest.SimTestCase):

    def test_count_and_open_with_none_one_and_two_bridges(self):
        layouts = [
            ('nothing attached', []),
            ('another device only', ['other']),
            ('one bridge', ['bridge']),
            ('two bridges among other devices', ['other', 'bridge', 'other', 'bridge']),
        ]
        for name, layout in layouts:
            SIM.reset()
            ids = [SIM.add_bridge() if kind == 'bridge' else SIM.add_other_device()
                   for kind in layout]
            bridges = [device for device, kind in zip(ids, layout) if kind == 'bridge']
            self.assertEqual(len(bridges), m.GetNumFields(), name)
            with captured() as output:
                opened = [open_and_see(index) for index in range(len(bridges))]
                beyond = m.Open(len(bridges))
            self.assertIsNone(beyond, name)
            # Indexes follow libusb's list order, other devices not counted.
            self.assertEqual(bridges, [device for _, device in opened], name)
            self.assertEqual(len(bridges), SIM.open_handles(), name)
            for controller, _ in opened:
                m.delete_ZarnFieldCtrlNCA(controller)
            self.assertEqual(0, SIM.open_handles(), name)

    def test_index_arguments_of_other_kinds(self):
        first, second = SIM.add_bridge(), SIM.add_bridge()
        for index, device in ((0L, first), (False, first), (True, second), (1L, second)):
            controller, seen = open_and_see(index)
            self.assertEqual(device, seen, repr(index))
            m.delete_ZarnFieldCtrlNCA(controller)

    def test_failures_to_open(self):
        with captured() as output:
            self.assertIsNone(m.Open(0))
            self.assertIsNone(m.Open(-1))
        self.assertEqual('', output.stderr)  # nothing attached: nothing to report

        SIM.add_bridge()
        with captured() as output:
            self.assertIsNone(m.Open(-1))
        self.assertEqual('Failed to open device.\n', output.stderr)

        SIM.fail(zarntest.STEP_DEVICE_LIST, zarntest.LIBUSB_ERROR_IO, times=2)
        with captured() as output:
            self.assertEqual(-1, m.GetNumFields())
            self.assertIsNone(m.Open(0))
        self.assertEqual('Error reading USB device list: -1\n' * 2, output.stderr)

    def test_open_returns_a_proxy_instance_without_running_its_initialiser(self):
        SIM.add_bridge()
        with captured():
            controller = m.Open(0)
        # zarnfieldctrl registered its class; its __init__ would need a box.
        self.assertIs(zarnfieldctrl.ZarnFieldCtrlNCA, type(controller))
        self.assertEqual(['this'], controller.__dict__.keys())
        self.assertIs(False, controller.thisown)
        m.delete_ZarnFieldCtrlNCA(controller)

    def test_proxy_classes_of_every_kind_for_open_results(self):
        status, out, err = run_python('''
            import _zarnfieldctrl as m, zarntest
            zarntest.SIM.reset()
            zarntest.SIM.add_bridge()

            def show(controller):
                this = getattr(controller, 'this', controller)
                print type(controller).__name__, repr(this).split(' at ')[0], this.own()
                m.delete_ZarnFieldCtrlNCA(controller)

            show(m.Open(0))  # no class registered: the bare pointer object

            class OldStyle:
                def __init__(self):
                    raise AssertionError('not to be run')
            m.ZarnFieldCtrlNCA_swigregister(OldStyle)
            show(m.Open(0))

            class NewStyle(object):
                def __init__(self):
                    raise AssertionError('not to be run')
            m.ZarnFieldCtrlNCA_swigregister(NewStyle)
            show(m.Open(0))

            class Slotted(object):  # no instance dictionary: "this" set as an attribute
                __slots__ = ('this',)
            m.ZarnFieldCtrlNCA_swigregister(Slotted)
            show(m.Open(0))

            class WithNew(object):
                def __new__(cls):
                    instance = object.__new__(cls)
                    instance.made_by_new = True
                    return instance
            m.ZarnFieldCtrlNCA_swigregister(WithNew)
            controller = m.Open(0)
            print controller.made_by_new
            show(controller)

            m.ZarnFieldCtrlNCA_swigregister(42)  # not a class: Open cannot wrap
            try:
                m.Open(0)
            except Exception as error:
                print type(error).__name__
            print zarntest.SIM.open_handles(), zarntest.SIM.violations()
        ''')
        self.assertEqual(0, status, err)
        self.assertEqual(textwrap.dedent('''\
            SwigPyObject <Swig Object of type 'ZarnFieldCtrlNCA *' False
            instance <Swig Object of type 'ZarnFieldCtrlNCA *' False
            NewStyle <Swig Object of type 'ZarnFieldCtrlNCA *' False
            Slotted <Swig Object of type 'ZarnFieldCtrlNCA *' False
            True
            WithNew <Swig Object of type 'ZarnFieldCtrlNCA *' False
            TypeError
            0 []
            '''), out)


class ControllerTest(zarntest.SimTestCase):

    def setUp(self):
        super(ControllerTest, self).setUp()
        self.bridge = SIM.add_bridge()
        with captured():
            self.controller = m.Open(0)

    def tearDown(self):
        m.delete_ZarnFieldCtrlNCA(self.controller)
        super(ControllerTest, self).tearDown()

    def test_set_port_state_and_test_only_report(self):
        SIM.clear_events()
        with captured() as output:
            self.assertEqual(0, m.ZarnFieldCtrlNCA_SetPortState(self.controller, 3, []))
            self.assertIsNone(m.ZarnFieldCtrlNCA_Test(self.controller, True))
        self.assertEqual('SetPortState not implemented\nTest not implemented\n', output.stderr)
        self.assertEqual('', output.stdout)
        self.assertEqual([], SIM.transfers())

    def test_check_presence_until_the_bridge_is_unplugged(self):
        SIM.clear_events()
        with captured() as output:
            self.assertIs(True, m.ZarnFieldCtrlNCA_CheckPresence(self.controller))
            SIM.unplug(self.bridge)
            self.assertIs(False, m.ZarnFieldCtrlNCA_CheckPresence(self.controller))
            self.assertIs(False, m.ZarnFieldCtrlNCA_CheckPresence(self.controller))
        self.assertEqual('Unable to get port config: -4\n', output.stderr)
        self.assertEqual(2, len(SIM.transfers()))  # the third call sent nothing
        self.assertIsNone(handle_of(self.controller))
        self.assertEqual(0, SIM.open_handles())

    def test_handle_boxes(self):
        box = m.ZarnFieldCtrlNCA_GetFieldHandle(self.controller)
        self.assertIs(True, box.own())
        # A second controller on the same handle shares it: the handle is
        # closed once, when the last of the two goes.
        sharing = m.new_ZarnFieldCtrlNCA(box)
        self.assertIs(True, sharing.own())
        self.assertEqual(handle_of(self.controller), handle_of(sharing))
        m.delete_ZarnFieldCtrlNCA(sharing)
        self.assertEqual(1, SIM.open_handles())
        self.assertIs(True, m.ZarnFieldCtrlNCA_CheckPresence(self.controller))

        first = m.new_ZarnFieldCtrlNCA(box)
        m.delete_ZarnFieldCtrlNCA(self.controller)
        self.assertEqual(1, SIM.open_handles())
        self.assertIs(True, m.ZarnFieldCtrlNCA_CheckPresence(first))
        self.controller = first  # tearDown deletes it and closes the handle
        self.assertEqual([], SIM.violations())

        # After a failed presence check the controller holds no handle; a box
        # taken then holds none either, and makes a controller without a device.
        SIM.unplug(self.bridge)
        with captured():
            m.ZarnFieldCtrlNCA_CheckPresence(self.controller)
        with self.assertRaises(ValueError) as raised:
            m.new_ZarnFieldCtrlNCA(box)  # its handle has been closed since
        self.assertEqual("device handle already closed in method 'new_ZarnFieldCtrlNCA', "
                         "argument 1 of type 'ZARN_FIELD_DEV'", str(raised.exception))
        empty = m.ZarnFieldCtrlNCA_GetFieldHandle(self.controller)
        deviceless = m.new_ZarnFieldCtrlNCA(empty)
        self.assertIs(True, deviceless.own())
        self.assertIs(True, empty.own())  # the box keeps its own mark
        with captured() as output:
            self.assertIs(False, m.ZarnFieldCtrlNCA_CheckPresence(deviceless))
        self.assertEqual('', output.stderr)
        m.delete_ZarnFieldCtrlNCA(deviceless)
        with captured() as output:
            del box, empty
        self.assertEqual("swig/python detected a memory leak of type 'ZARN_FIELD_DEV *', "
                         "no destructor found.\n" * 2, output.stdout)

    def test_delete_closes_the_bridge_once(self):
        self.assertEqual(1, SIM.open_handles())
        m.delete_ZarnFieldCtrlNCA(self.controller)
        self.assertEqual(0, SIM.open_handles())
        self.assertIs(False, self.controller.thisown)
        m.delete_ZarnFieldCtrlNCA(self.controller)  # deleted before: left alone
        self.assertEqual([], SIM.violations())  # no second release or close

    def test_ownership_of_open_results(self):
        SIM.add_bridge()
        with captured():
            controller = m.Open(1)
        self.assertIs(False, controller.thisown)
        controller.this.acquire()
        self.assertIs(True, controller.thisown)
        controller.thisown = False
        controller.thisown = 1
        self.assertEqual(2, SIM.open_handles())
        del controller  # owning now: the proxy class's delete function runs
        self.assertEqual(1, SIM.open_handles())


if __name__ == '__main__':
    zarntest.main()

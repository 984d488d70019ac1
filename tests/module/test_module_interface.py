"""The module's Python interface: its names, constants and the conversion of
arguments, with the exact exceptions and messages."""

import zarntest
from zarntest import SIM, captured
import _zarnfieldctrl as m

FUNCTIONS = [
    'SWIG_PyInstanceMethod_New', 'new_ZarnFieldCtrlNCA', 'delete_ZarnFieldCtrlNCA',
    'ZarnFieldCtrlNCA_GetFieldHandle', 'ZarnFieldCtrlNCA_SetPortState',
    'ZarnFieldCtrlNCA_CheckPresence', 'ZarnFieldCtrlNCA_Test', 'ZarnFieldCtrlNCA_swigregister',
    'delete_FieldBase', 'FieldBase_Disable', 'FieldBase_Enable', 'FieldBase_Auto',
    'FieldBase_Idle', 'FieldBase_Shutdown', 'FieldBase_swigregister', 'new_CrystalField',
    'delete_CrystalField', 'CrystalField_Disable', 'CrystalField_Enable', 'CrystalField_Auto',
    'CrystalField_Idle', 'CrystalField_Shutdown', 'CrystalField_swigregister',
    'new_ZarnNetField', 'delete_ZarnNetField', 'ZarnNetField_Disable', 'ZarnNetField_Enable',
    'ZarnNetField_Auto', 'ZarnNetField_Idle', 'ZarnNetField_Shutdown',
    'ZarnNetField_swigregister', 'GetNumFields', 'Open']

CONSTANTS = [
    ('FIELD_HW_J2_RED', 1), ('FIELD_HW_J2_BLUE', 2), ('FIELD_HW_J2_GREEN', 3),
    ('FIELD_HW_J3_RED', 4), ('FIELD_HW_J3_BLUE', 5), ('FIELD_HW_J3_GREEN', 6),
    ('FIELD_HW_A1_T1', 1), ('FIELD_HW_A1_T2', 2), ('FIELD_HW_A1_T3', 3),
    ('FIELD_HW_A2_T1', 4), ('FIELD_HW_A2_T2', 5), ('FIELD_HW_A2_T3', 6),
    ('FIELD_HW_A1_ENABLE', 1), ('FIELD_HW_A1_AUTO', 2), ('FIELD_HW_A1_LED', 3),
    ('FIELD_HW_A2_ENABLE', 4), ('FIELD_HW_A2_AUTO', 5), ('FIELD_HW_A2_LED', 6),
    ('FIELD_HW_FAIL', 0), ('FIELD_HW_SUCCESS', 1), ('FIELD_HW_ENABLED', 1),
    ('FIELD_HW_DISABLED', 0)]


def pattern(function, position, declared):
    return "in method '%s', argument %d of type '%s'" % (function, position, declared)


class ModuleNames(zarntest.SimTestCase):

    def test_functions_and_constants_are_all_there_and_nothing_else(self):
        public = set(name for name in dir(m) if not name.startswith('__'))
        self.assertEqual(set(FUNCTIONS) | set(name for name, _ in CONSTANTS), public)
        self.assertEqual(33, len(FUNCTIONS))
        self.assertIsNone(m.__doc__)

    def test_constants_are_python_ints_with_their_values(self):
        for name, value in CONSTANTS:
            self.assertIs(int, type(getattr(m, name)), name)
            self.assertEqual(value, getattr(m, name), name)

    def test_functions_carry_no_documentation(self):
        for name in FUNCTIONS:
            self.assertIsNone(getattr(m, name).__doc__, name)

    def test_instance_method_new_returns_null_without_an_exception(self):
        # The host reports a null result without an exception as SystemError.
        with self.assertRaises(SystemError):
            m.SWIG_PyInstanceMethod_New(len)
        with self.assertRaisesRegexp(TypeError, 'exactly one argument'):
            m.SWIG_PyInstanceMethod_New()


class Raises(object):
    """A value whose truth test fails."""

    def __nonzero__(self):
        raise RuntimeError('no truth here')


class ArgumentConversion(zarntest.SimTestCase):

    def setUp(self):
        super(ArgumentConversion, self).setUp()
        SIM.add_bridge()
        with captured():
            self.controller = m.Open(0)

    def tearDown(self):
        m.delete_ZarnFieldCtrlNCA(self.controller)
        super(ArgumentConversion, self).tearDown()

    def test_int_arguments(self):
        cases = [
            # (value, exception or None)
            (0, None), (True, None), (False, None), (5L, None), (-1, None),
            (2 ** 31 - 1, None), (-2 ** 31, None),
            (2 ** 31, OverflowError), (-2 ** 31 - 1, OverflowError), (2 ** 40, OverflowError),
            (2 ** 63 - 1, OverflowError), (2 ** 63, TypeError), (-2 ** 64, TypeError),
            ('x', TypeError), (u'1', TypeError), (1.0, TypeError), (None, TypeError),
            ([], TypeError)]
        for value, exception in cases:
            set_port_state = lambda: m.ZarnFieldCtrlNCA_SetPortState(self.controller, value, 0)
            if exception is None:
                with captured() as output:
                    self.assertEqual(0, set_port_state())
                self.assertEqual('SetPortState not implemented\n', output.stderr)
                continue
            self.assertRaisesExactly(exception, pattern('ZarnFieldCtrlNCA_SetPortState', 2, 'int'),
                                     set_port_state)
            self.assertRaisesExactly(exception, pattern('Open', 1, 'int'), lambda: m.Open(value))

    def assertRaisesExactly(self, exception, message, call):
        try:
            call()
        except Exception as error:  # pylint: disable=broad-except
            self.assertIs(exception, type(error))
            self.assertEqual(message, str(error))
        else:
            self.fail('%s not raised' % exception.__name__)

    def test_bool_arguments_take_any_truth_value(self):
        for value in (True, False, 0, 1, [], [1], '', 'x', None, object()):
            with captured() as output:
                self.assertIsNone(m.ZarnFieldCtrlNCA_Test(self.controller, value))
                self.assertEqual(0, m.ZarnFieldCtrlNCA_SetPortState(self.controller, 3, value))
            self.assertEqual('Test not implemented\nSetPortState not implemented\n',
                             output.stderr)

    def test_bool_argument_whose_truth_test_raises(self):
        with self.assertRaises(TypeError) as raised:
            m.ZarnFieldCtrlNCA_Test(self.controller, Raises())
        self.assertEqual(pattern('ZarnFieldCtrlNCA_Test', 2, 'bool'), str(raised.exception))
        with self.assertRaises(TypeError) as raised:
            m.ZarnFieldCtrlNCA_SetPortState(self.controller, 1, Raises())
        self.assertEqual(pattern('ZarnFieldCtrlNCA_SetPortState', 3, 'bool'),
                         str(raised.exception))

    def test_wrong_argument_counts_name_the_function(self):
        cases = [
            (m.Open, (), 'Open() takes exactly 1 argument (0 given)'),
            (m.Open, (1, 2), 'Open() takes exactly 1 argument (2 given)'),
            (m.GetNumFields, (1,), 'GetNumFields() takes exactly 0 arguments (1 given)'),
            (m.ZarnFieldCtrlNCA_SetPortState, (self.controller, 1),
             'ZarnFieldCtrlNCA_SetPortState() takes exactly 3 arguments (2 given)'),
            (m.ZarnFieldCtrlNCA_Test, (self.controller,),
             'ZarnFieldCtrlNCA_Test() takes exactly 2 arguments (1 given)'),
            (m.FieldBase_Disable, (), 'FieldBase_Disable() takes exactly 1 argument (0 given)'),
            (m.new_ZarnNetField, (1, 2), 'new_ZarnNetField() takes exactly 1 argument (2 given)'),
            (m.ZarnNetField_swigregister, (), 'swigregister() takes exactly 1 argument (0 given)'),
            (m.delete_CrystalField, (), 'delete_CrystalField() takes exactly 1 argument (0 given)'),
        ]
        for function, args, message in cases:
            with self.assertRaises(TypeError) as raised:
                function(*args)
            self.assertEqual(message, str(raised.exception))

    def test_pointer_arguments_of_another_type(self):
        crystal = m.new_CrystalField(self.controller)
        cases = [
            (m.FieldBase_Disable, self.controller, 'FieldBase_Disable', 'FieldBase *'),
            (m.CrystalField_Enable, self.controller, 'CrystalField_Enable', 'CrystalField *'),
            (m.ZarnNetField_Idle, crystal, 'ZarnNetField_Idle', 'ZarnNetField *'),
            (m.ZarnFieldCtrlNCA_CheckPresence, crystal, 'ZarnFieldCtrlNCA_CheckPresence',
             'ZarnFieldCtrlNCA *'),
            (m.new_CrystalField, crystal, 'new_CrystalField', 'ZarnFieldCtrlNCA *'),
            (m.delete_ZarnNetField, crystal, 'delete_ZarnNetField', 'ZarnNetField *'),
            (m.FieldBase_Auto, 7, 'FieldBase_Auto', 'FieldBase *'),
            (m.FieldBase_Auto, 'FieldBase', 'FieldBase_Auto', 'FieldBase *'),
            (m.new_ZarnFieldCtrlNCA, self.controller, 'new_ZarnFieldCtrlNCA', 'ZARN_FIELD_DEV'),
        ]
        for function, argument, name, declared in cases:
            with self.assertRaises(TypeError) as raised:
                function(argument)
            self.assertEqual(pattern(name, 1, declared), str(raised.exception))
        m.delete_CrystalField(crystal)

    def test_none_where_an_object_is_needed_is_a_type_error(self):
        cases = [
            (m.ZarnFieldCtrlNCA_GetFieldHandle, (None,), 'ZarnFieldCtrlNCA *'),
            (m.ZarnFieldCtrlNCA_CheckPresence, (None,), 'ZarnFieldCtrlNCA *'),
            (m.new_ZarnNetField, (None,), 'ZarnFieldCtrlNCA *'),
        ] + [(getattr(m, '%s_%s' % (cls, op)), (None,), '%s *' % cls)
             for cls in ('FieldBase', 'CrystalField', 'ZarnNetField')
             for op in ('Disable', 'Enable', 'Auto', 'Idle', 'Shutdown')]
        for function, args, declared in cases:
            with self.assertRaises(TypeError) as raised:
                function(*args)
            self.assertEqual(pattern(function.__name__, 1, declared), str(raised.exception))

    def test_none_as_controller_where_none_is_needed_is_a_null_controller(self):
        with captured() as output:
            self.assertEqual(0, m.ZarnFieldCtrlNCA_SetPortState(None, 3, []))
            self.assertIsNone(m.ZarnFieldCtrlNCA_Test(None, True))
            crystal = m.new_CrystalField(None)
            self.assertTrue(crystal.own())
            self.assertIn("'CrystalField *'", repr(crystal))
            m.CrystalField_Disable(crystal)
            m.FieldBase_Auto(crystal)
            m.delete_CrystalField(crystal)
        self.assertEqual('SetPortState not implemented\nTest not implemented\n' +
                         'SetPortState not implemented\n' * 14, output.stderr)

    def test_none_given_to_a_delete_function_does_nothing(self):
        for name in ('delete_ZarnFieldCtrlNCA', 'delete_FieldBase', 'delete_CrystalField',
                     'delete_ZarnNetField'):
            self.assertIsNone(getattr(m, name)(None))

    def test_none_as_handle_box_is_a_null_reference(self):
        with self.assertRaises(ValueError) as raised:
            m.new_ZarnFieldCtrlNCA(None)
        self.assertEqual("invalid null reference in method 'new_ZarnFieldCtrlNCA', "
                         "argument 1 of type 'ZARN_FIELD_DEV'", str(raised.exception))


if __name__ == '__main__':
    zarntest.main()

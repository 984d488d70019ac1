"""Field objects through the module: virtual dispatch of the operations,
deletion, and a radio field driven through all its states by the proxy
module, with the transfers the simulated bridge recorded."""

import time

import zarntest
from zarntest import SIM, captured, request_of
import _zarnfieldctrl as m
import zarnfieldctrl

SET_PORT_STATE = 'SetPortState not implemented\n'
OPERATIONS = ('Disable', 'Enable', 'Auto', 'Idle', 'Shutdown')
STATE_PATTERNS = {zarntest.DISABLE_DRIVER: 'DisableDriver', zarntest.DISABLE_AUTO: 'DisableAuto',
                  zarntest.ENABLE_DRIVER: 'EnableDriver', zarntest.ENABLE_AUTO: 'EnableAuto'}


def state_entries(device):
    """The state patterns written so far, by name, in order: a latch write of
    all four pins followed by a write of both modem lines. The blink and
    pulse patterns change fewer lines and are left out."""
    requests = [request_of(t) for t in SIM.transfers(device)]
    return [STATE_PATTERNS[pair] for pair in zip(requests, requests[1:]) if pair in STATE_PATTERNS]


def worker_transfers(device):
    return [t for t in SIM.transfers(device) if not t.on_host_thread]


class FieldTest(zarntest.SimTestCase):

    def setUp(self):
        super(FieldTest, self).setUp()
        self.bridge = SIM.add_bridge()
        with captured():
            self.controller = m.Open(0)
        SIM.clear_events()

    def tearDown(self):
        m.delete_ZarnFieldCtrlNCA(self.controller)
        super(FieldTest, self).tearDown()

    def wait_for_entries(self, count):
        self.assertTrue(zarntest.wait_until(lambda: len(state_entries(self.bridge)) >= count),
                        state_entries(self.bridge))

    def test_field_base_operations_run_the_objects_own(self):
        crystal = m.new_CrystalField(self.controller)
        for operation in OPERATIONS:
            for function in (getattr(m, 'FieldBase_' + operation),
                             getattr(m, 'CrystalField_' + operation)):
                with captured() as output:
                    self.assertIsNone(function(crystal))
                expected = '' if operation == 'Shutdown' else SET_PORT_STATE * 7
                self.assertEqual(expected, output.stderr, function.__name__)

        with captured():
            radio = m.new_ZarnNetField(self.controller)
            self.wait_for_entries(2)  # at start, and on entering Disabled
            m.FieldBase_Enable(radio)
            self.wait_for_entries(3)
            m.FieldBase_Shutdown(radio)
        self.assertEqual(['DisableDriver', 'DisableDriver', 'EnableDriver'],
                         state_entries(self.bridge))

        with self.assertRaises(TypeError) as raised:
            m.FieldBase_Disable(self.controller)
        self.assertEqual("in method 'FieldBase_Disable', argument 1 of type 'FieldBase *'",
                         str(raised.exception))
        with self.assertRaises(TypeError):
            m.CrystalField_Disable(radio)
        m.delete_CrystalField(crystal)
        m.delete_ZarnNetField(radio)

    def test_delete_zarn_net_field_stops_the_worker(self):
        with captured():
            radio = m.new_ZarnNetField(self.controller)
            m.ZarnNetField_Idle(radio)  # writes in every 25 ms tick from now on
            self.assertTrue(zarntest.wait_until(lambda: len(worker_transfers(self.bridge)) > 10))
            m.delete_ZarnNetField(radio)
        written = len(SIM.transfers())
        time.sleep(0.3)
        self.assertEqual(written, len(SIM.transfers()))
        self.assertIs(False, radio.own())
        del radio  # the release deletes nothing more
        self.assertEqual([], SIM.violations())

    def test_delete_field_base_deletes_the_field_as_its_own_class(self):
        with captured():
            radio = zarnfieldctrl.ZarnNetField(self.controller)
            radio.Idle()
            self.assertTrue(zarntest.wait_until(lambda: len(worker_transfers(self.bridge)) > 10))
            m.delete_FieldBase(radio)
        written = len(SIM.transfers())
        time.sleep(0.3)
        self.assertEqual(written, len(SIM.transfers()))
        self.assertIs(False, radio.thisown)
        crystal = zarnfieldctrl.CrystalField(self.controller)
        m.delete_FieldBase(crystal)
        self.assertIs(False, crystal.thisown)



def matches(actual, expected):
    """Whether `actual` is `expected` with any of its optional items (those
    starting with "?") left out. An intermediate state lasts 125 or 250 ms,
    several 25 ms ticks, but a worker held up longer than that on a loaded
    machine skips it; every other entry must be there, in order."""
    position = 0
    for item in expected:
        optional = item.startswith('?')
        name = item.lstrip('?')
        if position < len(actual) and actual[position] == name:
            position += 1
        elif not optional:
            return False
    return position == len(actual)


class ProxyModuleTest(zarntest.SimTestCase):

    def test_proxy_module_drives_a_radio_field_through_all_states(self):
        bridge = SIM.add_bridge()
        steps = [
            # (operation, state patterns written, messages, shortest call in s);
            # "?" marks the intermediate states.
            (None, ['DisableDriver', 'DisableDriver'], ['Disabled'], 0),
            ('Enable', ['EnableDriver'], ['Enabled/Driver'], 0),
            ('Auto', ['EnableAuto'], ['Enabled/Autonomous'], 0),
            ('Idle', ['?EnableDriver', 'DisableAuto'], ['?Enabled/Driver', 'Idle'], 0.24),
            ('Disable', ['?DisableAuto', 'DisableDriver'], ['?Disabled/Auto', 'Disabled'], 0.12),
            ('Enable', ['EnableDriver'], ['Enabled/Driver'], 0),
            ('Idle', ['?DisableDriver', 'DisableAuto'], ['?Disabled', 'Idle'], 0.12),
            ('Enable', ['?DisableDriver', 'EnableDriver'], ['?Disabled', 'Enabled/Driver'], 0.12),
        ]
        expected_entries, expected_messages = [], ['Config modes match']
        with captured() as output:
            controller = zarnfieldctrl.Open(0)
            field = zarnfieldctrl.ZarnNetField(controller)
            for operation, entries, messages, shortest in steps:
                if operation is not None:
                    started = time.time()
                    getattr(field, operation)()
                    self.assertGreaterEqual(time.time() - started, shortest, operation)
                expected_entries += entries
                for message in messages:
                    optional = '?' if message.startswith('?') else ''
                    expected_messages.append('%sEntering %s state' % (optional, message.lstrip('?')))
                reached = zarntest.wait_until(
                    lambda: matches(state_entries(bridge), expected_entries))
                self.assertTrue(reached, (operation, state_entries(bridge)))
            field.Shutdown()
            written = len(SIM.transfers())
            time.sleep(0.3)
        self.assertEqual(written, len(SIM.transfers()))  # stopped: nothing more
        self.assertTrue(matches(output.stderr.splitlines(), expected_messages),
                        output.stderr)
        # Every line write came from the worker; the lines keep the last pattern.
        line_writes = [t for t in SIM.transfers(bridge)
                       if request_of(t)[:3] == zarntest.LATCH_WRITE or
                       request_of(t)[:2] == zarntest.MODEM_WRITE]
        self.assertTrue(line_writes and all(not t.on_host_thread for t in line_writes))
        self.assertEqual((0x00, True, True), SIM.lines(bridge))
        del field  # released: deleted, after its own Shutdown
        zarnfieldctrl.delete_ZarnFieldCtrlNCA(controller)

if __name__ == '__main__':
    zarntest.main()

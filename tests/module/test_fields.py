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



class ProxyModuleTest(zarntest.SimTestCase):

    def wait_for_entries(self, bridge, count):
        self.assertTrue(zarntest.wait_until(lambda: len(state_entries(bridge)) >= count),
                        state_entries(bridge))

    def test_proxy_module_drives_a_radio_field_through_all_states(self):
        bridge = SIM.add_bridge()
        with captured() as output:
            controller = zarnfieldctrl.Open(0)
            field = zarnfieldctrl.ZarnNetField(controller)
            self.wait_for_entries(bridge, 2)
            steps = [
                # (operation, state entries written by then, shortest call in s)
                (field.Enable, 3, 0),       # Disabled -> EnabledDriver
                (field.Auto, 4, 0),         # -> EnabledAutonomous
                (field.Idle, 6, 0.24),      # -> EnabledDriver for 250 ms, then Idle
                (field.Disable, 8, 0.12),   # -> DisabledAuto for 125 ms, then Disabled
                (field.Enable, 9, 0),
                (field.Idle, 11, 0.12),     # -> Disabled for 125 ms, then Idle
                (field.Enable, 13, 0.12),   # -> Disabled for 125 ms, then EnabledDriver
            ]
            for operation, entries, shortest in steps:
                started = time.time()
                operation()
                self.assertGreaterEqual(time.time() - started, shortest, operation.__name__)
                self.wait_for_entries(bridge, entries)
            field.Shutdown()
            written = len(SIM.transfers())
            time.sleep(0.3)
        self.assertEqual(written, len(SIM.transfers()))  # stopped: nothing more
        self.assertEqual(
            ['DisableDriver', 'DisableDriver', 'EnableDriver', 'EnableAuto', 'EnableDriver',
             'DisableAuto', 'DisableAuto', 'DisableDriver', 'EnableDriver', 'DisableDriver',
             'DisableAuto', 'DisableDriver', 'EnableDriver'],
            state_entries(bridge))
        self.assertEqual(
            ['Config modes match', 'Entering Disabled state', 'Entering Enabled/Driver state',
             'Entering Enabled/Autonomous state', 'Entering Enabled/Driver state',
             'Entering Idle state', 'Entering Disabled/Auto state', 'Entering Disabled state',
             'Entering Enabled/Driver state', 'Entering Disabled state', 'Entering Idle state',
             'Entering Disabled state', 'Entering Enabled/Driver state'],
            output.stderr.splitlines())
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

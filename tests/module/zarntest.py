"""Shared pieces of the module's Python tests.

The tests run in the real Python 2.7 interpreter with the real module, from
the folder named by ZARN_TEST_HOST, where the build put _zarnfieldctrl.so, the
proxy module, the simulated CP2103 bridge as libusb-1.0.so.0 and libzarnsim.so,
the simulator's control side for ctypes.
"""

import collections
import contextlib
import ctypes
import os
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

HOST = os.environ['ZARN_TEST_HOST']
_TESTS = os.path.dirname(os.path.abspath(__file__))
SANITIZED = os.environ.get('ZARN_TEST_SANITIZED') == '1'
sys.path.insert(0, HOST)

import _zarnfieldctrl  # noqa: E402  (after the path is set)

LIBC = ctypes.CDLL(None)

# The simulator's steps that can be made to fail (usbsim::Step).
STEP_INIT, STEP_DEVICE_LIST, STEP_DESCRIPTOR, STEP_OPEN, STEP_SET_CONFIGURATION, STEP_CLAIM, \
    STEP_PORT_CONFIG_READ, STEP_PORT_CONFIG_WRITE, STEP_LATCH_WRITE, STEP_MODEM_WRITE = range(10)
LIBUSB_ERROR_IO = -1
LIBUSB_ERROR_NO_DEVICE = -4

# The CP210x requests the module sends.
LATCH_WRITE = (0x40, 0xFF, 0x37E1)  # request type, request, value; index = latch << 8 | mask
MODEM_WRITE = (0x41, 0x07)          # value = mask << 8 | line states
PORT_CONFIG_READ = (0xC0, 0xFF, 0x370C)
FIELD_MODE = 0x0F44


def latch(mask, value):
    """A GPIO latch write as (request type, request, value, index)."""
    return LATCH_WRITE + (((value << 8) | mask) & 0xFFFF,)


def modem(mask, state):
    """A modem-control write as (request type, request, value, index)."""
    return MODEM_WRITE + (((mask << 8) | state) & 0xFFFF, 0)


# The entry patterns of the four state patterns, each two writes.
DISABLE_DRIVER = (latch(0x0F, 0x02), modem(0x03, 0x01))
DISABLE_AUTO = (latch(0x0F, 0x0B), modem(0x03, 0x01))
ENABLE_DRIVER = (latch(0x0F, 0x00), modem(0x03, 0x03))
ENABLE_AUTO = (latch(0x0F, 0x09), modem(0x03, 0x03))
AUTO_OFF = (latch(0x09, 0x06),)


class _Event(ctypes.Structure):
    _fields_ = [(name, ctypes.c_int) for name in (
        'is_message', 'device', 'request_type', 'request', 'value', 'index', 'length',
        'timeout_ms', 'result', 'on_host_thread')] + [('time_us', ctypes.c_int64)]


_COUNTER_NAMES = ('init_calls', 'lists_requested', 'lists_outstanding', 'device_refs_outstanding',
                  'open_handles', 'opens', 'closes', 'releases', 'set_configurations', 'claims',
                  'detaches')


class _Counters(ctypes.Structure):
    _fields_ = [(name, ctypes.c_int) for name in _COUNTER_NAMES]


Transfer = collections.namedtuple(
    'Transfer', 'device request_type request value index length result on_host_thread time')


class Simulator(object):
    """The simulated bridges' control side (tests/usbsim) through ctypes."""

    def __init__(self):
        self._lib = ctypes.CDLL(os.path.join(HOST, 'libzarnsim.so'))
        self._lib.zsim_violation.restype = ctypes.c_char_p
        self._lib.zsim_device_of.argtypes = [ctypes.c_void_p]
        self._lib.zsim_is_open.argtypes = [ctypes.c_void_p]

    def reset(self):
        self._lib.zsim_reset()

    def add_bridge(self, mode=FIELD_MODE, rest=(0,) * 11, lines=(0x0F, False, False)):
        """Attaches a bridge whose port configuration has this mode word."""
        config = (ctypes.c_uint8 * 13)(mode & 0xFF, mode >> 8, *rest)
        return self._lib.zsim_add_bridge(config, lines[0], int(lines[1]), int(lines[2]))

    def add_other_device(self, vendor=0x046D, product=0xC077):
        return self._lib.zsim_add_other_device(vendor, product)

    def unplug(self, device):
        self._lib.zsim_unplug(device)

    def fail(self, step, result, device=-1, times=-1):
        self._lib.zsim_inject_fault(step, result, device, times)

    def lines(self, device):
        """(GPIO latch, DTR, RTS) of a bridge."""
        values = [ctypes.c_int() for _ in range(3)]
        self._lib.zsim_lines(device, *[ctypes.byref(v) for v in values])
        return values[0].value, bool(values[1].value), bool(values[2].value)

    def mode(self, device):
        config = (ctypes.c_uint8 * 13)()
        self._lib.zsim_port_config(device, config)
        return config[0] | config[1] << 8

    def device_of(self, handle_address):
        return self._lib.zsim_device_of(handle_address)

    def is_open(self, handle_address):
        return bool(self._lib.zsim_is_open(handle_address))

    def transfers(self, device=None):
        """Control transfers recorded since the last clear, in order."""
        found = []
        event = _Event()
        for i in range(self._lib.zsim_snapshot_events()):
            self._lib.zsim_event(i, ctypes.byref(event))
            if event.is_message or (device is not None and event.device != device):
                continue
            found.append(Transfer(event.device, event.request_type, event.request, event.value,
                                  event.index, event.length, event.result,
                                  bool(event.on_host_thread), event.time_us / 1e6))
        return found

    def clear_events(self):
        self._lib.zsim_clear_events()

    def counters(self):
        counters = _Counters()
        self._lib.zsim_counters(ctypes.byref(counters))
        return dict((name, getattr(counters, name)) for name in _COUNTER_NAMES)

    def violations(self):
        return [self._lib.zsim_violation(i) for i in range(self._lib.zsim_snapshot_violations())]


SIM = Simulator()


def request_of(transfer):
    """(request type, request, value, index) of a transfer."""
    return (transfer.request_type, transfer.request, transfer.value, transfer.index)


class Output(object):
    stdout = ''
    stderr = ''


@contextlib.contextmanager
def captured():
    """Captures what the process writes to file descriptors 1 and 2 (the
    module's printf and fprintf(stderr) included) into an Output."""
    output = Output()
    saved = {}
    files = {}
    sys.stdout.flush()
    sys.stderr.flush()
    LIBC.fflush(None)
    for fd in (1, 2):
        saved[fd] = os.dup(fd)
        files[fd] = tempfile.TemporaryFile()
        os.dup2(files[fd].fileno(), fd)
    try:
        yield output
    finally:
        sys.stdout.flush()
        sys.stderr.flush()
        LIBC.fflush(None)
        for fd in (1, 2):
            os.dup2(saved[fd], fd)
            os.close(saved[fd])
            files[fd].seek(0)
        output.stdout = files[1].read()
        output.stderr = files[2].read()
        for f in files.values():
            f.close()


def run_python(code):
    """Runs `code` in a fresh interpreter beside the module; returns
    (exit status, stdout, stderr)."""
    child = subprocess.Popen([sys.executable, '-B', '-c', textwrap.dedent(code)],
                             cwd=HOST, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env=dict(os.environ, PYTHONPATH=os.pathsep.join([HOST, _TESTS])))
    out, err = child.communicate()
    return child.returncode, out, err


def wait_until(condition, timeout=10.0):
    """Polls `condition` until it holds or `timeout` seconds pass; returns it."""
    deadline = time.time() + timeout
    while True:
        if condition():
            return True
        if time.time() > deadline:
            return False
        time.sleep(0.01)


class SimTestCase(unittest.TestCase):
    """A test on a fresh simulated bus that must end with no misuse noticed."""

    def setUp(self):
        SIM.reset()

    def tearDown(self):
        self.assertEqual([], SIM.violations())


def main():
    unittest.main(verbosity=2)

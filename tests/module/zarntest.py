"""Shared pieces of the module's Python tests.

The tests run in the real Python 2.7 interpreter with the real module, from
the folder named by ZARN_TEST_HOST, where the build put _zarnfieldctrl.so, the
proxy module and the simulated CP2103 bridge as libusb-1.0.so.0, whose control
side the tests reach through ctypes.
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


class _Transfer(ctypes.Structure):
    """struct usbsim_transfer of tests/usbsim/usbsim_c.h."""
    _fields_ = [('device', ctypes.c_int), ('request_type', ctypes.c_uint8),
                ('request', ctypes.c_uint8), ('value', ctypes.c_uint16),
                ('index', ctypes.c_uint16), ('length', ctypes.c_uint16),
                ('timeout_ms', ctypes.c_uint), ('result', ctypes.c_int),
                ('thread', ctypes.c_uint64), ('time_micros', ctypes.c_int64)]


Transfer = collections.namedtuple(
    'Transfer', 'device request_type request value index length result on_host_thread time')


class Simulator(object):
    """The simulated bridges' control side, through the C view (usbsim_c.h)
    of the libusb-1.0.so.0 that the module loaded from the same folder."""

    def __init__(self):
        lib = ctypes.CDLL(os.path.join(HOST, 'libusb-1.0.so.0'))
        lib.usbsim_transfer_count.restype = ctypes.c_size_t
        lib.usbsim_get_transfer.argtypes = [ctypes.c_size_t, ctypes.POINTER(_Transfer)]
        lib.usbsim_current_thread.restype = ctypes.c_uint64
        lib.usbsim_violation_count.restype = ctypes.c_size_t
        lib.usbsim_get_violation.argtypes = [ctypes.c_size_t, ctypes.c_char_p, ctypes.c_size_t]
        lib.usbsim_add_other_device.argtypes = [ctypes.c_uint16, ctypes.c_uint16]
        lib.usbsim_add_bridge.argtypes = [ctypes.POINTER(ctypes.c_uint8), ctypes.c_uint8,
                                          ctypes.c_int, ctypes.c_int]
        self._lib = lib
        self._host_thread = lib.usbsim_current_thread()

    def reset(self):
        self._lib.usbsim_reset()

    def add_bridge(self, mode=FIELD_MODE, rest=(0,) * 11, lines=(0x0F, False, False)):
        """Attaches a bridge whose port configuration has this mode word."""
        config = (ctypes.c_uint8 * 13)(mode & 0xFF, mode >> 8, *rest)
        return self._lib.usbsim_add_bridge(config, lines[0], int(lines[1]), int(lines[2]))

    def add_other_device(self, vendor=0x046D, product=0xC077):
        return self._lib.usbsim_add_other_device(vendor, product)

    def unplug(self, device):
        self._lib.usbsim_unplug(device)

    def fail(self, step, result, device=-1, times=-1):
        self._lib.usbsim_inject_fault(step, result, device, times)

    def lines(self, device):
        """(GPIO latch, DTR, RTS) of a bridge."""
        latch, dtr, rts = ctypes.c_uint8(), ctypes.c_int(), ctypes.c_int()
        self._lib.usbsim_lines(device, ctypes.byref(latch), ctypes.byref(dtr), ctypes.byref(rts))
        return latch.value, bool(dtr.value), bool(rts.value)

    def transfers(self, device=None):
        """Control transfers recorded since the last clear, in order."""
        found = []
        transfer = _Transfer()
        for i in range(self._lib.usbsim_transfer_count()):
            if self._lib.usbsim_get_transfer(i, ctypes.byref(transfer)) != 0:
                break
            if device is not None and transfer.device != device:
                continue
            found.append(Transfer(transfer.device, transfer.request_type, transfer.request,
                                  transfer.value, transfer.index, transfer.length,
                                  transfer.result, transfer.thread == self._host_thread,
                                  transfer.time_micros / 1e6))
        return found

    def clear_events(self):
        self._lib.usbsim_clear_events()

    def open_handles(self):
        return self._lib.usbsim_open_handles()

    def violations(self):
        found = []
        text = ctypes.create_string_buffer(1024)
        for i in range(self._lib.usbsim_violation_count()):
            self._lib.usbsim_get_violation(i, text, len(text))
            found.append(text.value)
        return found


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

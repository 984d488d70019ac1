"""No reference or memory leaks over 100,000 calls. A release build of
Python has no sys.gettotalrefcount, so the test watches the reference counts
of the objects the calls touch and the process's resident memory.

ZarnFieldCtrlNCA_GetFieldHandle is left out: a released handle box keeps its
copy of the handle value by design (the "memory leak" line reports it)."""

import os
import sys

import zarntest
from zarntest import SIM, captured
import _zarnfieldctrl as m
import zarnfieldctrl

CALLS = 100000
WARM_UP = 10000
# Resident growth allowed over CALLS rounds: far below one leaked object per
# round (at least 16 bytes each, 1.6 MB in all).
MAX_GROWTH_BYTES = 512 * 1024


def resident_bytes():
    with open('/proc/self/statm') as statm:
        return int(statm.read().split()[1]) * os.sysconf('SC_PAGE_SIZE')


def reference_counts(objects):
    sys.exc_clear()  # the last handled exception's traceback holds references too
    return [sys.getrefcount(item) for item in objects]


class Holder(object):
    pass


class ReferenceLeakTest(zarntest.SimTestCase):

    def setUp(self):
        super(ReferenceLeakTest, self).setUp()
        SIM.add_bridge()
        with captured():
            self.controller = m.Open(0)
        self.crystal = m.new_CrystalField(self.controller)
        self.holder = Holder()
        self.holder.this = self.crystal

    def tearDown(self):
        m.delete_CrystalField(self.crystal)
        m.delete_ZarnFieldCtrlNCA(self.controller)
        super(ReferenceLeakTest, self).tearDown()

    def one_round(self):
        controller, crystal = self.controller, self.crystal
        m.GetNumFields()
        m.Open(5)  # none there: None
        m.ZarnFieldCtrlNCA_SetPortState(controller, 1L, True)
        m.ZarnFieldCtrlNCA_Test(controller, [])
        m.ZarnFieldCtrlNCA_CheckPresence(controller)
        m.FieldBase_Shutdown(self.holder)
        m.CrystalField_Shutdown(crystal)
        fresh = m.new_CrystalField(controller)
        m.delete_CrystalField(fresh)
        proxy = zarnfieldctrl.CrystalField(controller)
        del proxy  # released through __swig_destroy__
        repr(crystal), str(crystal), int(crystal), crystal.own(), crystal == fresh
        for call in (lambda: m.Open('x'), lambda: m.FieldBase_Disable(controller),
                     lambda: m.Open(2 ** 40), lambda: m.new_ZarnFieldCtrlNCA(None),
                     lambda: m.Open()):
            try:
                call()
            except (TypeError, ValueError, OverflowError):
                pass

    def test_100000_rounds(self):
        watched = [None, True, False, self.controller, self.controller.this, self.crystal,
                   self.holder, zarnfieldctrl.CrystalField, m.delete_CrystalField, 1, 5]
        with captured():
            # xrange: a list of 100,000 ints would itself grow the process.
            for _ in xrange(WARM_UP):
                self.one_round()
            SIM.clear_events()
            counts = reference_counts(watched)
            before = resident_bytes()
            for round_number in xrange(CALLS):
                self.one_round()
                if round_number % 1000 == 0:
                    SIM.clear_events()  # the simulator keeps every transfer
            after = resident_bytes()
        # A reference leaked per call would show as CALLS more; the interpreter's
        # own bookkeeping moves the counts of None and small ints by a few.
        for item, count, now in zip(watched, counts, reference_counts(watched)):
            self.assertLess(abs(now - count), 10, '%r: %d references, then %d' % (item, count, now))
        if zarntest.SANITIZED:
            return  # AddressSanitizer's quarantine holds freed memory: no measure
        self.assertLess(after - before, MAX_GROWTH_BYTES,
                        'grew by %d bytes over %d rounds' % (after - before, CALLS))


if __name__ == '__main__':
    zarntest.main()

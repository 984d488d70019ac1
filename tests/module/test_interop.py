"""Sharing the type registry with a module made by Debian's swig (4.1): one
registry whichever module loads first, and pointer objects made by one
accepted by the other where the type matches."""

import textwrap

import zarntest
from zarntest import run_python

SCENARIO = '''
    import sys, zarntest
    zarntest.SIM.reset()
    zarntest.SIM.add_bridge()
    {imports}
    import _zarnfieldctrl as m, _zarnpeer as peer, zarnfieldctrl
    holder = sys.modules['swig_runtime_data4']
    print 'one registry:', holder.type_pointer_capsule is first_capsule

    controller = zarnfieldctrl.Open(0)
    crystal = zarnfieldctrl.CrystalField(controller)
    radio = m.new_ZarnNetField(controller)

    # Ours given to the peer: CrystalField and ZarnNetField stand for FieldBase.
    print 'peer takes ours:', peer.peer_address_of_field(crystal) == int(crystal.this), \\
        peer.peer_address_of_field(radio) == int(radio)
    try:
        peer.peer_same_field(controller)
    except TypeError as error:
        print 'peer refuses:', error

    # The peer's pointer objects given to us, wrapped in our registered classes.
    same = peer.peer_same_controller(controller)
    print 'peer made:', type(same).__name__, type(same.this) is not type(controller.this), \\
        type(same.this).__name__, same.this == controller.this, controller.this == same.this
    print 'we take it:', m.ZarnFieldCtrlNCA_CheckPresence(same)
    base = peer.peer_same_field(crystal)
    print 'as FieldBase:', type(base).__name__, repr(base.this).split(' at ')[0]
    m.FieldBase_Idle(base)
    try:
        m.CrystalField_Idle(base)
    except TypeError as error:
        print 'we refuse:', error

    m.delete_ZarnNetField(radio)
    del crystal, base
    m.delete_ZarnFieldCtrlNCA(controller)
    print 'violations:', zarntest.SIM.violations()
'''

FIRST = {
    'ours first': '''
    import _zarnfieldctrl
    first_capsule = sys.modules['swig_runtime_data4'].type_pointer_capsule
    import _zarnpeer''',
    'peer first': '''
    import _zarnpeer
    first_capsule = sys.modules['swig_runtime_data4'].type_pointer_capsule
    import _zarnfieldctrl''',
}

EXPECTED = '''\
one registry: True
peer takes ours: True True
peer refuses: in method 'peer_same_field', argument 1 of type 'FieldBase *'
peer made: ZarnFieldCtrlNCA True SwigPyObject True True
we take it: True
as FieldBase: FieldBase <Swig Object of type 'FieldBase *'
we refuse: in method 'CrystalField_Idle', argument 1 of type 'CrystalField *'
violations: []
'''


class InteropTest(zarntest.SimTestCase):

    def test_both_load_orders(self):
        for order, imports in sorted(FIRST.items()):
            code = textwrap.dedent(SCENARIO).replace(
                '{imports}', textwrap.dedent(imports).strip())
            status, out, err = run_python(code)
            self.assertEqual(0, status, order + ':\n' + err)
            self.assertEqual(EXPECTED, out, order)
            self.assertIn('SetPortState not implemented\n' * 7, err, order)


if __name__ == '__main__':
    zarntest.main()

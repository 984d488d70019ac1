"""Python classes over the _zarnfieldctrl extension module.

    import zarnfieldctrl
    ctrl = zarnfieldctrl.Open(0)        # None when no field controller is attached
    field = zarnfieldctrl.ZarnNetField(ctrl)
    field.Enable()

Each instance keeps its native object's pointer object as "this". Objects made
by a constructor own their native object, which is deleted when the instance
is released (or by the delete function named in "__swig_destroy__"). The
controller that Open returns is not owned: delete it with
zarnfieldctrl.delete_ZarnFieldCtrlNCA(ctrl), or set ctrl.thisown = True to
have it deleted on release. A field borrows its controller: keep the
controller alive, and shut the field down or release it first.
"""

import _zarnfieldctrl

GetNumFields = _zarnfieldctrl.GetNumFields
Open = _zarnfieldctrl.Open
delete_ZarnFieldCtrlNCA = _zarnfieldctrl.delete_ZarnFieldCtrlNCA

for _name in dir(_zarnfieldctrl):
    if _name.startswith('FIELD_HW_'):
        globals()[_name] = getattr(_zarnfieldctrl, _name)
del _name


def _thisown_get(self):
    return self.this.own()


def _thisown_set(self, value):
    self.this.own(value)


class _Proxy(object):
    """What every proxy class shares: ownership and the representation."""

    thisown = property(_thisown_get, _thisown_set,
                       doc='Whether releasing this instance deletes the native object.')

    def __repr__(self):
        return '<%s.%s; proxy of %r >' % (self.__class__.__module__,
                                          self.__class__.__name__, self.this)


class ZarnFieldCtrlNCA(_Proxy):
    """A field controller: one open CP2103 bridge."""

    def __init__(self, handle):
        """Makes a controller on a handle box (None is refused); a box holding
        no handle gives a controller without a device."""
        self.this = _zarnfieldctrl.new_ZarnFieldCtrlNCA(handle)

    __swig_destroy__ = _zarnfieldctrl.delete_ZarnFieldCtrlNCA

    def GetFieldHandle(self):
        return _zarnfieldctrl.ZarnFieldCtrlNCA_GetFieldHandle(self)

    def SetPortState(self, port, state):
        return _zarnfieldctrl.ZarnFieldCtrlNCA_SetPortState(self, port, state)

    def CheckPresence(self):
        return _zarnfieldctrl.ZarnFieldCtrlNCA_CheckPresence(self)

    def Test(self, on):
        return _zarnfieldctrl.ZarnFieldCtrlNCA_Test(self, on)

_zarnfieldctrl.ZarnFieldCtrlNCA_swigregister(ZarnFieldCtrlNCA)


class FieldBase(_Proxy):
    """The five operations every field offers."""

    def __init__(self, *args, **kwargs):
        raise AttributeError('No constructor defined - class is abstract')

    __swig_destroy__ = _zarnfieldctrl.delete_FieldBase

    def Disable(self):
        return _zarnfieldctrl.FieldBase_Disable(self)

    def Enable(self):
        return _zarnfieldctrl.FieldBase_Enable(self)

    def Auto(self):
        return _zarnfieldctrl.FieldBase_Auto(self)

    def Idle(self):
        return _zarnfieldctrl.FieldBase_Idle(self)

    def Shutdown(self):
        return _zarnfieldctrl.FieldBase_Shutdown(self)

_zarnfieldctrl.FieldBase_swigregister(FieldBase)


class CrystalField(FieldBase):
    """A crystal field, switched port by port."""

    def __init__(self, controller):
        self.this = _zarnfieldctrl.new_CrystalField(controller)

    __swig_destroy__ = _zarnfieldctrl.delete_CrystalField

    def Disable(self):
        return _zarnfieldctrl.CrystalField_Disable(self)

    def Enable(self):
        return _zarnfieldctrl.CrystalField_Enable(self)

    def Auto(self):
        return _zarnfieldctrl.CrystalField_Auto(self)

    def Idle(self):
        return _zarnfieldctrl.CrystalField_Idle(self)

    def Shutdown(self):
        return _zarnfieldctrl.CrystalField_Shutdown(self)

_zarnfieldctrl.CrystalField_swigregister(CrystalField)


class ZarnNetField(FieldBase):
    """A radio field, driven by a worker thread from the moment it is made."""

    def __init__(self, controller):
        self.this = _zarnfieldctrl.new_ZarnNetField(controller)

    __swig_destroy__ = _zarnfieldctrl.delete_ZarnNetField

    def Disable(self):
        return _zarnfieldctrl.ZarnNetField_Disable(self)

    def Enable(self):
        return _zarnfieldctrl.ZarnNetField_Enable(self)

    def Auto(self):
        return _zarnfieldctrl.ZarnNetField_Auto(self)

    def Idle(self):
        return _zarnfieldctrl.ZarnNetField_Idle(self)

    def Shutdown(self):
        return _zarnfieldctrl.ZarnNetField_Shutdown(self)

_zarnfieldctrl.ZarnNetField_swigregister(ZarnNetField)

// A second module made by Debian's swig, loaded beside _zarnfieldctrl to show
// that both share one type registry. It knows FieldBase and ZarnFieldCtrlNCA
// only by name and hands pointers back unchanged.
%module zarnpeer

%inline %{
class FieldBase;
class ZarnFieldCtrlNCA;

unsigned long peer_address_of_field(FieldBase *field) { return (unsigned long)field; }
FieldBase *peer_same_field(FieldBase *field) { return field; }
ZarnFieldCtrlNCA *peer_same_controller(ZarnFieldCtrlNCA *controller) { return controller; }
%}

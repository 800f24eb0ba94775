// Container operations of VelkClient and the exec stream, which dials the host itself.

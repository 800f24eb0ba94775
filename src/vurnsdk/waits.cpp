// The waits of VelkClient: the Sync* operations, each a write of stacks.cpp polled until done.

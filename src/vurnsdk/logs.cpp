// Log operations of VelkClient: the real-time stream (dials the host) and the log search.

// Access point operations of VelkClient.

// Job and job instance operations of VelkClient.

// Operations of the registry index client and its token transport.

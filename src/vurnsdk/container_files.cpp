// Container file operations of VelkClient: WebDAV requests sent with Do, answers undecoded.

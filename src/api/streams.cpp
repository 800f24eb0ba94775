// The exec stream, file transfer and pod upgrade of the second-generation client.

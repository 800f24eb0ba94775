// Gate, floating IP and job operations of the second-generation client.

// Service, pod, process and volume operations of the second-generation client.

// Records of gates, floating IPs, jobs and job instances, with their JSON tables.
#pragma once

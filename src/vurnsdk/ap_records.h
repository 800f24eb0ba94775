// Records of access points and their ports, with their JSON tables and default proxy options.
#pragma once

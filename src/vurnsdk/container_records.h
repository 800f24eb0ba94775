// Records of containers and of the exec stream, with their JSON tables.
#pragma once

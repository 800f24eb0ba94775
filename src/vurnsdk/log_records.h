// Records of the log stream and the log search, with their JSON tables.
#pragma once

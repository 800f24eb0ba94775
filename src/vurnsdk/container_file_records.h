// Records of the container file operations: the stat depth and the multistatus entries.
#pragma once

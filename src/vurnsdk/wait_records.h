// Records of the waits: their limits and the states each wait ends on.
#pragma once

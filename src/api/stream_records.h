// Records of the exec stream, the file transfer and the pod upgrade.
#pragma once

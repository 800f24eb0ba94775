// Access point references as the access point commands and the stack file
// name them, read and written in one place. Filled by the access point
// commands; nothing lives here yet.
#pragma once

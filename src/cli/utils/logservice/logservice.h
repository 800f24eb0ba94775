// The log query language of the log search and tail commands: its reader
// and the query it gives. Filled by the log commands; nothing lives here
// yet.
#pragma once

// The bounded fan-out of the list commands that make one platform call per
// item: a limited number of lookups in flight, one collector, and the first
// error ending the whole. Filled by the service listing; nothing lives here
// yet.
#pragma once

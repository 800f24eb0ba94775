// The workload text forms and sort orders that several commands share: the
// volume and log-collector texts with their readers and writers, and the
// row orders of service and container listings (also used by the alert
// listings). Filled by the commands that need them; nothing lives here yet.
#pragma once

// One table of alert rules, one row per rule kind and subject, that drives
// the fifteen alert rule commands (set-alert, del-alert, append-method,
// subtract-method and update-threshold of maps, services and containers).
// Filled by the alert commands; nothing lives here yet.
#pragma once

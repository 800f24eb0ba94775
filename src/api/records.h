// Every record of the second-generation API, one header per group.
#pragma once

#include "api/enums.h"
#include "api/gate_records.h"
#include "api/pod_records.h"
#include "api/service_records.h"
#include "api/stream_records.h"

// Alert rule, config service and web proxy operations of VelkClient.

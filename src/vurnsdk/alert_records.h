// Records of alert rules, config service specs and the web proxy, with their JSON tables.
#pragma once

// Records of jobs and job instances, with their JSON tables.
#pragma once

#include "app/PlatformServices.h"

TPlatformServices::~TPlatformServices() = default;

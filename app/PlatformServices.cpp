// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PlatformServices.h"

// Defines the services interface's virtual destructor, so implementations are deleted through a
// base pointer.
TPlatformServices::~TPlatformServices() = default;

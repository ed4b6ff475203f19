// Everything of the host SDK in one include.
#pragma once

#include "ZEL8/Analytics.h"
#include "ZEL8/Contract.h"
#include "ZEL8/Geometry.h"
#include "ZEL8/MFF.h"
#include "ZEL8/Services.h"
#include "ZEL8/Statistics.h"
#include "ZEL8/Types.h"

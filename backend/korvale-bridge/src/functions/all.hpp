// Every module's declarations: what the function table is derived from.
#pragma once

#include "functions/dictionary.hpp"
#include "functions/learning.hpp"
#include "functions/library.hpp"
#include "functions/local_services.hpp"
#include "functions/preferences.hpp"
#include "functions/review.hpp"
#include "functions/sync.hpp"
#include "functions/workspace.hpp"

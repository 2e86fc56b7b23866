/*
 * Hands out one settings record per process, built on first use.
 */
#include "records/settings.h"

DriverSettings& settings() {
    static DriverSettings record;
    return record;
}

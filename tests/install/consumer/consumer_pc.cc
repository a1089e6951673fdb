// The boundary header from C++, found through pkg-config alone.
#include <qor/plugin_api.h>

#include <cstdio>

int main() {
    QorPluginHostRecord record = {};
    std::printf("consumer_pc: %s, a %zu-byte host record\n", QOR_PLUGIN_EXPORT_NAME, sizeof(record));
    return 0;
}

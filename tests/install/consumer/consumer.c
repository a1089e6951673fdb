/* Loads the installed plug-in module through its export, the way a host
 * does, using nothing but the installed boundary header. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <qor/plugin_api.h>

int main(void) {
    void *module = dlopen(QOR_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) {
        fprintf(stderr, "consumer: cannot load %s: %s\n", QOR_MODULE, dlerror());
        return 1;
    }
    QorLoadPluginFn load;
    *(void **)&load = dlsym(module, QOR_PLUGIN_EXPORT_NAME);
    if (load == NULL) {
        fprintf(stderr, "consumer: %s has no %s\n", QOR_MODULE, QOR_PLUGIN_EXPORT_NAME);
        return 1;
    }
    QorPluginHostRecord record;
    memset(&record, 0, sizeof(record));
    record.versionMajor = 18;
    load(&record);
    if (record.callbacks == NULL || record.shortName == NULL) {
        fprintf(stderr, "consumer: the handshake left the record unfilled\n");
        return 1;
    }
    printf("consumer: loaded %s %u.%u.%u\n", record.shortName, record.versionMajor, record.versionMinor,
           record.versionPatch);
    /* Never initialised: shutdown releases the plug-in object. */
    record.callbacks->shutdown(record.context);
    dlclose(module);
    return 0;
}

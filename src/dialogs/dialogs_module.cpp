/*
 * Builds the dialogs module, keeping a reference to the runtime only.
 */
#include "dialogs/dialogs_module.h"

namespace velmar {

DialogsModule::DialogsModule(Runtime& runtime, BusModule&, DevicesModule&, EventsModule&,
                             ConfigModule&)
    : rt(runtime) {}

}  // namespace velmar

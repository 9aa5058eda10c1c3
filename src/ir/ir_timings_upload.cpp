/*
 * Builds and starts the upload of the IR timing image. remoteTimingsJob looks up the loaded
 * device's processor, stores its factors in the model, reloads the table and packs its rows into a
 * flash-zone job for zone 't'. updateRemoteTimings refuses when no device is loaded and otherwise
 * hands that job to the engine.
 */
#include "ir/ir_timings_upload.h"

namespace velmar {

IrTimings::IrTimings(Runtime& rt, Configuration& model, UploadEngine& engine)
    : table(rt), rt_(rt), model_(model), engine_(engine) {}

void IrTimings::load() {
    table.updateirtimeings();
}

UploadJob IrTimings::remoteTimingsJob() {
    const OscType osc = getosctype(rt_, model_.wasadrh, model_.wasadrl);
    model_.MUL_IR_TIM = osc.factors.MUL_IR_TIM;
    model_.DIV_IR_TIM = osc.factors.DIV_IR_TIM;
    // Reloading here puts any rows written to the file since start-up into the image.
    table.updateirtimeings();
    UploadJob job;
    job.kind = UploadJob::Kind::FlashZone;
    job.device = model_.settings.DName;
    job.target = DeviceAddress{model_.wasadrh, model_.wasadrl};
    job.zone = 't';
    job.image = irTimingImage(table.rows(), osc.factors);
    // flashSize is 7168, while the image is 7424 bytes, including the 256 trailing bytes of 255.
    job.flashSize = irtimingmaxindex;
    return job;
}

bool IrTimings::updateRemoteTimings() {
    if (model_.current < 0) {
        rt_.log.admem(QStringLiteral("Update IR Timings refused: no device is loaded"));
        return false;
    }
    rt_.log.admem(QLatin1String("Update IR Timings for Device: ") + model_.settings.DName);
    return engine_.start(remoteTimingsJob());
}

}  // namespace velmar

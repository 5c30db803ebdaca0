#include "host/PlayerImageLoaders.h"

#include <atomic>

#include "host/ImageLoad.h"
#include "xml/Log.h"

namespace nPlayerImageLoaders {

namespace {

// The pair in use: both set, or both null. Written on the user-interface
// thread, read by the show finder's worker.
struct tServices {
    api_service* mServices;
    api_memmgr* mMemory;
};
std::atomic<const tServices*> sInstalled{nullptr};
// Install replaces the pair while no search runs, so the one slot is enough.
tServices sSlot = {nullptr, nullptr};

void ReleaseToPlayer(void* allocator, uint32_t* pixels) { static_cast<api_memmgr*>(allocator)->SysFree(pixels); }

// One loader's answer: its pixels (the player's) or null. The loader goes
// back to its factory in every case, as the player's loaders are made anew
// for each request.
uint32_t* DecodeWith(waServiceFactory* factory, const unsigned char* data, int length, int& width, int& height,
                     bool& recognised) {
    auto* loader = static_cast<svc_imageLoader*>(factory->GetInterface(1));
    if (loader == nullptr) return nullptr;
    uint32_t* pixels = nullptr;
    if (loader->TestData(data, length) != 0) {
        recognised = true;
        pixels = loader->DecodePremultiplied(data, length, &width, &height, nullptr);
    }
    factory->ReleaseInterface(loader);
    return pixels;
}

nImageLoad::eDecodeResult DecodeWithPlayer(const unsigned char* data, size_t length, tImageData& image) {
    const tServices* installed = sInstalled.load();
    if (installed == nullptr) return nImageLoad::eDecodeNotMine;
    api_service* services = installed->mServices;
    api_memmgr* memory = installed->mMemory;
    // tImageData::Load never passes more than kMaxEncodedBytes.
    const int dataLength = static_cast<int>(length);
    const int count = services->GetNumServices(svc_imageLoader::kServiceType);
    bool recognised = false;
    for (int i = 0; i < count; ++i) {
        waServiceFactory* factory = services->EnumService(svc_imageLoader::kServiceType, static_cast<size_t>(i));
        if (factory == nullptr) continue;
        int width = 0, height = 0;
        uint32_t* pixels = DecodeWith(factory, data, dataLength, width, height, recognised);
        if (pixels == nullptr) continue;
        if (!nImageLoad::DimensionsAcceptable(width, height)) {
            // A size we would not have allocated ourselves: the next loader
            // may do better.
            Log::DebugPrint("Image loader %d of the player gave a picture of %d x %d pixels, refused", i, width,
                            height);
            memory->SysFree(pixels);
            continue;
        }
        image = tImageData::Adopt(width, height, pixels, ReleaseToPlayer, memory);
        return nImageLoad::eDecodeDone;
    }
    if (recognised) Log::DebugPrint("The player's image loaders recognised %d bytes but decoded nothing", dataLength);
    return recognised ? nImageLoad::eDecodeFailed : nImageLoad::eDecodeNotMine;
}

}  // namespace

void Install(api_service* services, api_memmgr* memory) {
    if (services == nullptr || memory == nullptr) {
        Uninstall();
        return;
    }
    sInstalled.store(nullptr);
    sSlot = tServices{services, memory};
    sInstalled.store(&sSlot);
    nImageLoad::SetHostDecoder(DecodeWithPlayer);
}

void Uninstall() {
    nImageLoad::SetHostDecoder(nullptr);
    sInstalled.store(nullptr);
}

}  // namespace nPlayerImageLoaders

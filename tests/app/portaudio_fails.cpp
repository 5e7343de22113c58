// Preloaded (LD_PRELOAD) into the program by test_startup_without_audio.sh:
// PortAudio refuses to start, as it does where its library or the sound
// system behind it is broken.
extern "C" int Pa_Initialize()
{
    return -10000;   // paNotInitialized
}

#pragma once

/** In the standalone application on Linux: keeps libjack from printing, on every start without a
    running JACK server, its "Cannot connect to server socket ... jack server is not running" lines
    while JUCE looks for JACK servers. Does nothing in a plug-in host, on other systems, or where
    libjack is not installed. Message thread, before the application opens its audio device;
    loads libjack (as JUCE's look for servers does). */
void quietJackServerProbes();

/* A JACK client pair that plays a short tone burst into another client's inputs and records that
   client's outputs, then reports when the burst came back: as the dry signal and as its first
   repeat.

   usage: jack_echo_probe <client> <seconds to wait for its ports> <seconds to record>

   It connects its player to every input port of <client> and the first two output ports of
   <client> to its recorder, waits half a second for the connections to settle, then
   starts the burst (10 ms of a Hann-windowed 1 kHz sine, peak 0.25) at the start of a period and
   records from there. Player and recorder are separate clients so that the graph has no loop:
   JACK runs them in the same period, before and after <client>.

   Prints one "key value" line each:
     rate, period        the server's sample rate and period (frames)
     xruns               periods the server reported late while the burst played and came back
                         (the recording may have gaps then)
     dry_latency         frames from the burst's onset to the dry signal's onset
     first_repeat_ms     from the dry onset to the first repeat's onset, in milliseconds
     dry_peak, repeat_peak, tail_peak   largest magnitudes: the dry burst, the repeats, the last
                         100 ms recorded
     nonfinite           recorded samples that are NaN or infinite
   An onset is the first frame whose magnitude (either channel) reaches a quarter of that part's
   peak. Exits non-zero when the server, the ports or the burst's return are missing. */
#define _POSIX_C_SOURCE 200809L
#include <jack/jack.h>

#include <math.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { kChannels = 2 };
static const double kPi = 3.14159265358979323846;

static jack_client_t* player;
static jack_client_t* recorder;
static jack_port_t* burstPort;
static jack_port_t* recPorts[kChannels];

static float* burst;
static jack_nframes_t burstLength;
static float* recorded[kChannels];
static jack_nframes_t recordLength;

/* 0 idle, 1 armed (the player starts at its next period), 2 running, 3 done */
static atomic_int state;
static atomic_uint startFrame;
static jack_nframes_t played, kept;
static atomic_int xruns;

static int playerProcess (jack_nframes_t n, void* arg)
{
    (void) arg;
    float* out = jack_port_get_buffer (burstPort, n);
    memset (out, 0, n * sizeof (float));
    int s = atomic_load (&state);
    if (s == 1)
    {
        atomic_store (&startFrame, jack_last_frame_time (player));
        atomic_store (&state, 2);
        s = 2;
    }
    if (s == 2)
    {
        for (jack_nframes_t i = 0; i < n && played < burstLength; ++i)
            out[i] = burst[played++];
    }
    return 0;
}

static int recorderProcess (jack_nframes_t n, void* arg)
{
    (void) arg;
    if (atomic_load (&state) != 2)
        return 0;
    /* Kept by frame time, from the burst's first frame on. */
    const jack_nframes_t offset = jack_last_frame_time (recorder) - atomic_load (&startFrame);
    if (offset > 0x7fffffffu)
        return 0;
    for (int c = 0; c < kChannels; ++c)
    {
        const float* in = jack_port_get_buffer (recPorts[c], n);
        for (jack_nframes_t i = 0; i < n && offset + i < recordLength; ++i)
            recorded[c][offset + i] = in[i];
    }
    kept = offset + n < recordLength ? offset + n : recordLength;
    if (kept == recordLength)
        atomic_store (&state, 3);
    return 0;
}

static int countXrun (void* arg)
{
    (void) arg;
    if (atomic_load (&state) == 2)
        atomic_fetch_add (&xruns, 1);
    return 0;
}

static jack_client_t* openClient (const char* name)
{
    jack_status_t status;
    jack_client_t* client = jack_client_open (name, JackNoStartServer | JackUseExactName, &status);
    if (client == NULL)
    {
        fprintf (stderr, "jack_echo_probe: cannot open client %s (status 0x%x): no server?\n", name, (unsigned) status);
        exit (2);
    }
    return client;
}

static void sleepMs (int ms)
{
    struct timespec t = { ms / 1000, (long) (ms % 1000) * 1000000L };
    nanosleep (&t, NULL);
}

/* The ports of <client> in one direction, or NULL; free with jack_free. */
static const char** portsOf (const char* client, unsigned long flags)
{
    char pattern[512];
    snprintf (pattern, sizeof pattern, "^%s:", client);
    return jack_get_ports (player, pattern, JACK_DEFAULT_AUDIO_TYPE, flags);
}

static int count (const char** ports)
{
    int n = 0;
    while (ports != NULL && ports[n] != NULL)
        ++n;
    return n;
}

static float magnitude (jack_nframes_t i)
{
    float m = 0.0f;
    for (int c = 0; c < kChannels; ++c)
    {
        const float a = fabsf (recorded[c][i]);
        m = a > m ? a : m;
    }
    return m;
}

static float peakOf (jack_nframes_t from, jack_nframes_t to)
{
    float p = 0.0f;
    for (jack_nframes_t i = from; i < to && i < recordLength; ++i)
    {
        const float m = magnitude (i);
        p = m > p ? m : p;
    }
    return p;
}

static long onsetOf (jack_nframes_t from, jack_nframes_t to, float peak)
{
    for (jack_nframes_t i = from; i < to && i < recordLength; ++i)
        if (magnitude (i) >= 0.25f * peak)
            return (long) i;
    return -1;
}

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        fprintf (stderr, "usage: %s <client> <seconds to wait for its ports> <seconds to record>\n", argv[0]);
        return 2;
    }
    const char* target = argv[1];
    const double waitSeconds = atof (argv[2]);
    const double recordSeconds = atof (argv[3]);

    player = openClient ("tw_probe_play");
    recorder = openClient ("tw_probe_rec");
    const double rate = (double) jack_get_sample_rate (player);
    const jack_nframes_t period = jack_get_buffer_size (player);

    burstLength = (jack_nframes_t) lround (0.010 * rate);
    burst = calloc (burstLength, sizeof (float));
    for (jack_nframes_t i = 0; i < burstLength; ++i)
    {
        const double w = 0.5 - 0.5 * cos (2.0 * kPi * (i + 0.5) / burstLength);
        burst[i] = (float) (0.25 * w * sin (2.0 * kPi * 1000.0 * i / rate));
    }
    recordLength = (jack_nframes_t) lround (recordSeconds * rate);
    for (int c = 0; c < kChannels; ++c)
        recorded[c] = calloc (recordLength, sizeof (float));

    burstPort = jack_port_register (player, "burst", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    recPorts[0] = jack_port_register (recorder, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    recPorts[1] = jack_port_register (recorder, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback (player, playerProcess, NULL);
    jack_set_process_callback (recorder, recorderProcess, NULL);
    jack_set_xrun_callback (recorder, countXrun, NULL);
    if (jack_activate (player) != 0 || jack_activate (recorder) != 0)
    {
        fprintf (stderr, "jack_echo_probe: cannot activate the clients\n");
        return 2;
    }

    const char** ins = NULL;
    const char** outs = NULL;
    for (int waited = 0;; waited += 100)
    {
        ins = portsOf (target, JackPortIsInput);
        outs = portsOf (target, JackPortIsOutput);
        if (count (ins) >= 1 && count (outs) >= kChannels)
            break;
        if (waited >= waitSeconds * 1000.0)
        {
            fprintf (stderr, "jack_echo_probe: %s has %d input and %d output ports after %.1f s\n", target,
                     count (ins), count (outs), waitSeconds);
            return 3;
        }
        jack_free (ins);
        jack_free (outs);
        sleepMs (100);
    }
    for (int i = 0; ins[i] != NULL; ++i)
        if (jack_connect (player, jack_port_name (burstPort), ins[i]) != 0)
            fprintf (stderr, "jack_echo_probe: cannot connect to %s\n", ins[i]);
    for (int c = 0; c < kChannels; ++c)
        if (jack_connect (recorder, outs[c], jack_port_name (recPorts[c])) != 0)
            fprintf (stderr, "jack_echo_probe: cannot connect %s\n", outs[c]);
    jack_free (ins);
    jack_free (outs);
    sleepMs (500);

    atomic_store (&state, 1);
    const int limitMs = (int) (1000.0 * recordSeconds) + 5000;
    for (int waited = 0; atomic_load (&state) != 3; waited += 10)
    {
        if (waited > limitMs)
        {
            fprintf (stderr, "jack_echo_probe: recorded only %u of %u frames\n", kept, recordLength);
            return 4;
        }
        sleepMs (10);
    }
    jack_deactivate (recorder);
    jack_deactivate (player);

    long nonfinite = 0;
    for (int c = 0; c < kChannels; ++c)
        for (jack_nframes_t i = 0; i < recordLength; ++i)
            if (! isfinite (recorded[c][i]))
            {
                recorded[c][i] = 0.0f;
                ++nonfinite;
            }

    /* The dry burst returns within a few periods; the repeats after it has passed. */
    const jack_nframes_t dryWindow = burstLength + 4 * period;
    const float dryPeak = peakOf (0, dryWindow);
    const long dry = dryPeak > 0.0f ? onsetOf (0, dryWindow, dryPeak) : -1;
    printf ("rate %.0f\nperiod %u\nxruns %d\nnonfinite %ld\ndry_peak %.6f\n", rate, period, atomic_load (&xruns),
            nonfinite, dryPeak);
    if (dry < 0)
    {
        fprintf (stderr, "jack_echo_probe: the burst did not come back\n");
        return 5;
    }
    const jack_nframes_t afterDry = (jack_nframes_t) dry + burstLength + (jack_nframes_t) lround (0.002 * rate);
    const jack_nframes_t tail = recordLength - (jack_nframes_t) lround (0.1 * rate);
    const float repeatPeak = peakOf (afterDry, tail);
    const long repeat = repeatPeak > 0.0f ? onsetOf (afterDry, tail, repeatPeak) : -1;
    /* The burst's own onset, by the same rule: the dry signal's latency is counted from there. */
    float burstPeak = 0.0f;
    for (jack_nframes_t i = 0; i < burstLength; ++i)
        burstPeak = fabsf (burst[i]) > burstPeak ? fabsf (burst[i]) : burstPeak;
    long burstOnset = 0;
    while (fabsf (burst[burstOnset]) < 0.25f * burstPeak)
        ++burstOnset;
    printf ("dry_latency %ld\nrepeat_peak %.6f\ntail_peak %.6f\n", dry - burstOnset, repeatPeak, peakOf (tail, recordLength));
    if (repeat < 0)
    {
        fprintf (stderr, "jack_echo_probe: no repeat came back\n");
        return 5;
    }
    printf ("first_repeat_ms %.3f\n", 1000.0 * (double) (repeat - dry) / rate);

    jack_client_close (recorder);
    jack_client_close (player);
    return 0;
}

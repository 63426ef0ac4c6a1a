#include "data/tunes.h"

#include <cstdint>

namespace cgapiano {

namespace {
// Pitches of the nominal scale, octave 4 holding A4 = 440 Hz; S marks a sharp (flats are written as
// the sharp below). An H name sits a few Hz sharp of its key: the tunes that use one were written
// with it and keep it, so they sound as they always have.
constexpr std::int16_t D3 = 147, F3 = 175, G3 = 196, A3 = 220, B3 = 247, CS4 = 278, D4 = 294,
                       DS4 = 312, E4 = 330, F4 = 349, FS4 = 371, G4 = 392, G4H = 393, GS4 = 416,
                       A4 = 440, A4H = 441, AS4 = 467, B4 = 494, C5 = 523, CS5 = 555, D5 = 587,
                       D5H = 589, DS5 = 623, DS5H = 624, E5 = 659, E5H = 661, F5 = 698, FS5 = 741,
                       G5 = 784, G5H = 786, GS5 = 832, A5 = 880, A5H = 882, AS5 = 934, B5 = 988,
                       C6 = 1046, CS6 = 1111, D6 = 1175, D6H = 1178, DS6 = 1247, E6 = 1318;
constexpr std::int16_t R = REST_FREQUENCY;

// DANUBE: "An der schoenen blauen Donau" (The Blue Danube), waltz by Johann Strauss II
// (1866): the first waltz theme with its cadence, a legato answering strain, and the closing
// chords.
// clang-format off
const std::int16_t DanubeTune[] = {
    // theme: D F# A A, a a, f# f#
    D4, 4, FS4, 4, A4H, 4, A4H, 4, R, 4, A5H, 2, R, 2, A5H, 2, R, 6, FS5, 2, R, 2, FS5, 2, R, 6,
    // D F# A A, a a, g g
    D4, 4, FS4, 4, A4H, 4, A4H, 4, R, 4, A5H, 2, R, 2, A5H, 2, R, 6, G5, 2, R, 2, G5, 2, R, 6,
    // C# E B B, b b, g g
    CS4, 4, E4, 4, B4, 4, B4, 4, R, 4, B5, 2, R, 2, B5, 2, R, 6, G5, 2, R, 2, G5, 2, R, 6,
    // C# E B B, b b, f# f#
    CS4, 4, E4, 4, B4, 4, B4, 4, R, 4, B5, 2, R, 2, B5, 2, R, 6, FS5, 2, R, 2, FS5, 2, R, 6,
    // D F# A d, d d, a a
    D4, 4, FS4, 4, A4H, 4, D5, 4, R, 4, D6H, 2, R, 2, D6H, 2, R, 6, A5H, 2, R, 2, A5H, 2, R, 6,
    // D F# A d, d d, b b
    D4, 4, FS4, 4, A4H, 4, D5, 4, R, 4, D6H, 2, R, 2, D6H, 2, R, 6, B5, 2, R, 2, B5, 2, R, 6,
    // E G B B, g# a
    E4, 4, G4, 4, B4, 4, B4, 4, R, 4, GS5, 4, A5H, 4,
    // f# (held), f# d f#
    FS5, 14, R, 2, FS5, 4, D5, 4, FS4, 4,
    // f# e, b a
    FS4, 6, R, 2, E4, 4, B4, 6, R, 2, A4H, 4,
    // answer 1
    A5H, 6, R, 2, FS5, 4, G5, 6, R, 2, E5, 4, FS5, 4, D5, 4, B4, 4, A4H, 8, R, 4,
    // answer 2
    B4, 4, D5, 4, G5, 4, FS5, 6, R, 2, E5, 2, R, 2, E5, 4, G5, 4, B5, 4, A5H, 8, R, 4,
    // answer 3
    A5H, 4, B5, 4, A5H, 4, GS5, 4, A5H, 4, B5, 4, D6H, 6, R, 2, B5, 4, A5H, 4, R, 2, FS5, 6,
    // answer 4
    E5, 4, FS5, 4, E5, 4, D5, 4, B4, 4, G4, 4, FS4, 6, R, 2, E4, 4, D4, 14, R, 6,
    // close
    D4, 8, R, 4, D5, 2, R, 2, D5, 2, R, 2, D5, 16, R, 8,
    TUNE_END,
};
// clang-format on

// TAVINO: the traditional Neapolitan "Tarantella napoletana", in D minor; repeated notes are
// detached, phrases end on held notes.
// clang-format off
const std::int16_t TavinoTune[] = {
    // D D D D, C# D
    D5, 2, R, 1, D5, 2, R, 1, D5, 2, R, 1, D5, 2, R, 1, CS5, 3, D5, 3,
    // E E E E, D E
    E5, 2, R, 1, E5, 2, R, 1, E5, 2, R, 1, E5, 2, R, 1, D5, 3, E5, 3,
    // F F F, E D C#
    F5, 2, R, 1, F5, 2, R, 1, F5, 2, R, 1, E5, 3, D5, 3, CS5, 3,
    // D (held)
    D5, 18,
    // A A A, G F E
    A5H, 2, R, 1, A5H, 2, R, 1, A5H, 2, R, 1, G5, 3, F5, 3, E5, 3,
    // G G G, F E D
    G5, 2, R, 1, G5, 2, R, 1, G5, 2, R, 1, F5, 3, E5, 3, D5, 3,
    // C#, E, A A G
    CS5, 6, E5, 3, A4H, 2, R, 1, A4H, 3, G4H, 3,
    // A A A, C# E G
    A4H, 2, R, 1, A4H, 2, R, 1, A4H, 2, R, 1, CS5, 3, E5, 3, G5, 3,
    // F, E, D D C#
    F5, 6, E5, 3, D5, 2, R, 1, D5, 3, CS5, 3,
    // D (held)
    D5, 24,
    TUNE_END,
};
// clang-format on

// FERILA: the Habanera "L'amour est un oiseau rebelle" from Georges Bizet's "Carmen" (1875),
// in D minor, the voice line with the habanera bass on D and A slipped between its notes.
// clang-format off
const std::int16_t FerilaTune[] = {
    // L'amour est un
    D3, 3, D5, 6, CS5, 3, A3, 2, R, 1, C5, 5, R, 1, C5, 3,
    // oiseau rebelle
    F3, 3, B4, 6, AS4, 3, A3, 2, R, 1, A4, 5, R, 1, A4, 3,
    // (rebel)le, que
    D3, 3, GS4, 6, G4, 3, A3, 2, R, 1, F4, 3, E4, 3, D4, 3,
    // nul ne peut ap-
    D3, 3, G4, 3, F4, 3, E4, 3, F4, 3, G4, 6, F4, 2, R, 1,
    // privoiser
    A3, 3, E4, 3, G4, 3, F4, 3, E4, 3, D4, 5, R, 1, A3, 3,
    // et c'est bien en
    D3, 3, D5, 6, CS5, 3, A3, 2, R, 1, C5, 5, R, 1, C5, 3,
    // vain qu'on l'appel-
    F3, 3, B4, 6, AS4, 3, A3, 2, R, 1, A4, 5, R, 1, A4, 3,
    // le, s'il
    D3, 3, GS4, 6, G4, 3, A3, 2, R, 1, F4, 3, E4, 3, D4, 3,
    // lui convient de re-
    D3, 3, G4, 3, F4, 3, E4, 3, F4, 3, G4, 6, F4, 2, R, 1,
    // fuser
    A3, 3, A4, 3, AS4, 3, A4, 2, R, 1, E4, 3, D4, 5, R, 1, A3, 3,
    // L'amour!
    R, 3, A4, 3, R, 1, D5, 5, R, 1, E5H, 9, R, 6, D4, 2, R, 1, A3, 2, R, 1, D3, 9,
    TUNE_END,
};
// clang-format on

// MEXICO: the "Jarabe tapatio" (Mexican hat dance), traditional, after the setting by Jesus
// Gonzalez Rubio; in D major.
// clang-format off
const std::int16_t MexicoTune[] = {
    // A D, A D, A D E D C# D E
    A4H, 2, D5, 4, A4H, 2, D5, 4, A4H, 2, D5, 2, E5, 2, D5, 2, CS5, 2, D5, 2, E5, 4, R, 2,
    // A C#, A C#, A C# D C# B C# D
    A4H, 2, CS5, 4, A4H, 2, CS5, 4, A4H, 2, CS5, 2, D5, 2, CS5, 2, B4, 2, CS5, 2, D5, 4, R, 2,
    // A D, A D, A D E D C# D E
    A4H, 2, D5, 4, A4H, 2, D5, 4, A4H, 2, D5, 2, E5, 2, D5, 2, CS5, 2, D5, 2, E5, 4, R, 2,
    // chromatic run down to D
    G5, 2, FS5, 2, F5, 2, E5, 2, DS5, 2, E5, 2, CS5, 2, B4, 2, AS4, 2, B4, 2, CS5, 2, D5, 4, R, 2,
    // F# A, F# A, F# A B A G# A B
    FS5, 2, A5, 4, FS5, 2, A5, 2, R, 2, FS5, 2, A5, 2, B5, 2, A5, 2, GS5, 2, A5, 2, B5, 6,
    // d, c# b a f#
    D6H, 2, R, 2, CS6, 2, B5, 2, A5, 2, FS5, 2, R, 2,
    // D, A, D, D
    D5, 2, R, 2, A4H, 2, R, 2, D5, 2, R, 2, D5, 8, R, 2,
    TUNE_END,
};
// clang-format on

// QUELIS: the opening theme of Wolfgang Amadeus Mozart's Symphony No. 40 in G minor, K. 550
// (1788), first movement.
// clang-format off
const std::int16_t QuelisTune[] = {
    // Eb D D, Eb D D, Eb D D, Bb
    DS5H, 2, D5H, 2, D5H, 4, DS5H, 2, D5H, 2, D5H, 4, DS5H, 2, D5H, 2, D5H, 4, AS5, 4, R, 4,
    // Bb A G, G F Eb, Eb D C, C
    AS5, 2, A5, 2, G5, 4, G5, 2, F5, 2, DS5, 4, DS5, 2, D5H, 2, C5, 4, C5, 4, R, 4,
    // D C C, D C C, D C C, A
    D5H, 2, C5, 2, C5, 4, D5H, 2, C5, 2, C5, 4, D5H, 2, C5, 2, C5, 4, A5, 4, R, 4,
    // A G F#, F# Eb D, D C Bb, Bb
    A5, 2, G5, 2, FS5, 4, FS5, 2, DS5, 2, D5H, 4, D5H, 2, C5, 2, AS4, 4, AS4, 4, R, 4,
    // Bb A A, Bb A A, Bb A A, G
    AS4, 2, A4, 2, A4, 4, AS4, 2, A4, 2, A4, 4, AS4, 2, A4, 2, A4, 4, G4, 8,
    // G F# F#, G F# F#, G F# F#, d
    G5, 2, FS5, 2, FS5, 4, G5, 2, FS5, 2, FS5, 4, G5, 2, FS5, 2, FS5, 4, D6H, 8,
    // d c bb a g f#, g d bb
    D6H, 6, C6, 2, AS5, 2, A5, 2, G5, 2, FS5, 2, G5, 4, D5H, 4, AS4, 4, R, 4,
    // c bb a g f# a
    C5, 6, AS4, 2, A4, 2, G4, 2, FS4, 2, A4, 2,
    // G, d, g f# g
    G4, 8, R, 4, D5H, 8, R, 4, G5, 8, FS5, 8, G5, 8, R, 8,
    TUNE_END,
};
// clang-format on

// STARS: the Trio of "The Stars and Stripes Forever", march by John Philip Sousa (1896), in G,
// with a drum break before the last phrase.
// clang-format off
const std::int16_t StarsTune[] = {
    // Be kind to your web-footed friends
    B4, 15, B4, 3, AS4, 3, B4, 3, C5, 3, CS5, 3, D5, 15, R, 3,
    // for a duck may be somebody's mother
    D5, 5, CS5, 1, D5, 3, E5, 3, D5, 6, B4, 6, G4, 5, A4, 1, B4, 3, G4, 3, A4, 12,
    // second line, a step lower
    A4, 15, A4, 3, G4, 3, A4, 3, AS4, 3, B4, 3, C5, 15, R, 3,
    // answer
    C5, 5, B4, 1, C5, 3, D5, 3, C5, 6, A4, 6, FS4, 5, G4, 1, A4, 3, FS4, 3, G4, 12,
    // again, rising
    B4, 15, B4, 3, AS4, 3, B4, 3, C5, 3, CS5, 3, D5, 15, R, 3,
    // to the top
    E5, 5, D5, 1, E5, 3, G5H, 3, E5, 6, D5, 6, B4, 5, CS5, 1, D5, 3, B4, 3, A4, 12,
    // drum break
    D4, 2, R, 1, D4, 2, R, 1, G4, 2, R, 1, B4, 2, R, 1, D5, 6, R, 3, B4, 3, G4, 3, A4, 2, R, 1,
    // home
    D4, 3, E4, 3, FS4, 3, G4, 3, A4, 6, B4, 6, C5, 9, B4, 3, A4, 6, FS4, 6, G4, 16,
    TUNE_END,
};
// clang-format on

// LUP: "Au clair de la lune", French folk song; repeated notes are parted by one-tick rests,
// and a little turn closes it.
// clang-format off
const std::int16_t LupTune[] = {
    // C C D, E D
    C5, 3, R, 1, C5, 3, R, 1, D5, 3, R, 1, E5, 6, R, 2, D5, 6, R, 2,
    // C E D D, C
    C5, 3, R, 1, E5, 3, R, 1, D5, 3, R, 1, D5, 3, R, 1, C5, 6, R, 2,
    // D D D D, A A
    D5, 3, R, 1, D5, 3, R, 1, D5, 3, R, 1, D5, 3, R, 1, A4, 6, R, 2, A4, 6, R, 2,
    // D C B A, G
    D5, 3, R, 1, C5, 3, R, 1, B4, 3, R, 1, A4, 3, R, 1, G4, 6, R, 2,
    // C E F E D, D C
    C5, 1, R, 1, E5, 1, R, 1, F5, 1, R, 1, E5, 1, R, 1, D5, 3, R, 1, D5, 1, R, 1, C5, 3, R, 2,
    TUNE_END,
};
// clang-format on

// BUG: "La cucaracha", Mexican folk song, in G, with a bass tag at the end.
// clang-format off
const std::int16_t BugTune[] = {
    // D D D G B
    D4, 1, R, 1, D4, 1, R, 1, D4, 1, R, 1, G4H, 1, R, 5, B4, 3, R, 3,
    // D D D G B
    D4, 1, R, 1, D4, 1, R, 1, D4, 1, R, 1, G4H, 1, R, 5, B4, 3, R, 3,
    // G G F# F# E E D
    G4H, 1, R, 1, G4H, 1, R, 1, FS4, 1, R, 1, FS4, 1, R, 1, E4, 1, R, 1, E4, 1, R, 1, D4, 8,
    // D D D F# A
    D4, 1, R, 1, D4, 1, R, 1, D4, 1, R, 1, FS4, 1, R, 5, A4, 3, R, 3,
    // D D D F# A
    D4, 1, R, 1, D4, 1, R, 1, D4, 1, R, 1, FS4, 1, R, 5, A4, 3, R, 3,
    // d e d c B A G
    D5, 1, R, 1, E5H, 1, R, 1, D5, 1, R, 1, C5, 1, R, 1, B4, 1, R, 1, A4, 1, R, 1, G4H, 8,
    // bass D, G B d g
    D3, 3, R, 1, D3, 1, G3, 1, B3, 2, D4, 1, G4H, 5,
    TUNE_END,
};
// clang-format on

// WEASEL: "Pop Goes the Weasel", English nursery tune, in D; the second verse echoes its
// rising lines an octave up.
// clang-format off
const std::int16_t WeaselTune[] = {
    // All around the mulberry bush
    D4, 2, R, 2, D4, 2, E4, 2, R, 2, E4, 2, FS4, 2, A4, 2, FS4, 2, D4, 4, R, 2,
    // the monkey chased the weasel
    D4, 2, R, 2, D4, 2, E4, 2, R, 2, E4, 2, FS4, 4, R, 2, D4, 4, R, 2,
    // the monkey thought it was all in fun
    D4, 2, R, 2, D4, 2, E4, 2, R, 2, E4, 2, FS4, 2, A4, 2, FS4, 2, D4, 4, R, 2,
    // pop goes the weasel
    B4, 4, R, 2, E4, 4, G4, 2, FS4, 4, R, 2, D4, 4, R, 2,
    // again an octave up
    D5, 2, R, 2, D5, 2, E5, 2, R, 2, E5, 2, FS5, 2, A5H, 2, FS5, 2, D5, 4, R, 2,
    // and below
    D4, 2, R, 2, D4, 2, E4, 2, R, 2, E4, 2, FS4, 2, R, 2, D4, 4, R, 2,
    // up
    D5, 2, R, 2, D5, 2, E5, 2, R, 2, E5, 2, FS5, 2, A5H, 2, FS5, 2, D5, 4, R, 2,
    // pop goes the weasel
    B4, 4, R, 2, E4, 2, FS4, 2, G4, 2, FS4, 2, E4, 2, D4, 6,
    TUNE_END,
};
// clang-format on

}  // namespace

// Played as the piano starts: the opening strain of "The Entertainer", a rag by Scott Joplin
// (1902). Every step is followed by a one-tick rest so that the repeated notes stay crisp.
// clang-format off
const std::int16_t StartupTune[] = {
    // d d# e c, e c, e c
    D5, 2, R, 1, DS5, 2, R, 1, E5, 2, R, 1, C6, 5, R, 1, E5, 2, R, 1, C6, 5, R, 1, E5, 2, R, 1,
    C6, 8, R, 1, R, 5, R, 1,
    // c d d# e c d e, b d c
    C6, 2, R, 1, D6, 2, R, 1, DS6, 2, R, 1, E6, 2, R, 1, C6, 2, R, 1, D6, 2, R, 1, E6, 5, R, 1,
    B5, 2, R, 1, D6, 5, R, 1, C6, 8, R, 1, R, 5, R, 1,
    // d d# e c, e c, e c
    D5, 2, R, 1, DS5, 2, R, 1, E5, 2, R, 1, C6, 5, R, 1, E5, 2, R, 1, C6, 5, R, 1, E5, 2, R, 1,
    C6, 8, R, 1, R, 5, R, 1,
    // a g f# a c e, d c a d
    A5, 2, R, 1, G5, 2, R, 1, FS5, 2, R, 1, A5, 2, R, 1, C6, 2, R, 1, E6, 5, R, 1, D6, 2, R, 1,
    C6, 2, R, 1, A5, 2, R, 1, D6, 8, R, 1, R, 5, R, 1,
    // d d# e c, e c, e c
    D5, 2, R, 1, DS5, 2, R, 1, E5, 2, R, 1, C6, 5, R, 1, E5, 2, R, 1, C6, 5, R, 1, E5, 2, R, 1,
    C6, 8, R, 1, R, 5, R, 1,
    // c d d# e c d e, b d c
    C6, 2, R, 1, D6, 2, R, 1, DS6, 2, R, 1, E6, 2, R, 1, C6, 2, R, 1, D6, 2, R, 1, E6, 5, R, 1,
    B5, 2, R, 1, D6, 5, R, 1, C6, 8, R, 1, R, 5, R, 1,
    // c d e, c d e
    C6, 2, R, 1, D6, 2, R, 1, E6, 2, R, 1, R, 5, R, 1, C6, 2, R, 1, D6, 2, R, 1, E6, 2, R, 1, R, 5,
    R, 1,
    // c d c e, c d e c
    C6, 2, R, 1, D6, 2, R, 1, C6, 2, R, 1, E6, 2, R, 1, R, 2, R, 1, C6, 2, R, 1, D6, 2, R, 1, E6, 2,
    R, 1, C6, 2, R, 1, R, 5, R, 1,
    // c d c e, c d b d, c
    C6, 2, R, 1, D6, 2, R, 1, C6, 2, R, 1, E6, 2, R, 1, R, 5, R, 1, C6, 2, R, 1, D6, 2, R, 1, B5, 2,
    R, 1, D6, 5, R, 1, R, 5, R, 1, C6, 5, R, 1,
    TUNE_END,
};
// clang-format on

// Played on the way out: a short farewell of the piano's own, an Eb-major fanfare picked out in
// detached notes, then a legato closing strain. The detached opening runs for 22 notes, each
// followed by a one-tick rest; the last of them leads into the strain, which breathes once.
// clang-format off
const std::int16_t ExitTune[] = {
    // fanfare: G Bb Eb, G Bb eb, d Bb F
    G4, 1, R, 1, AS4, 1, R, 1, DS4, 1, R, 1, G4, 1, R, 1, AS4, 1, R, 1, DS5, 1, R, 1, D5, 1, R, 1,
    AS4, 1, R, 1, F4, 1, R, 1,
    // D F Bb, c Ab F, D F Bb
    D4, 1, R, 1, F4, 1, R, 1, AS4, 1, R, 1, C5, 1, R, 1, GS4, 1, R, 1, F4, 1, R, 1, D4, 1, R, 1,
    F4, 1, R, 1, AS4, 1, R, 1,
    // G Eb G Bb
    G4, 1, R, 1, DS4, 1, R, 1, G4, 1, R, 1, AS4, 1, R, 1,
    // eb d c, bb c bb ab g
    DS5, 8, D5, 4, C5, 4, AS4, 3, C5, 1, AS4, 4, GS4, 4, G4, 4,
    // f g ab bb
    F4, 3, G4, 1, GS4, 4, AS4, 8, R, 4,
    // c d c bb ab g, f eb f g
    C5, 2, D5, 2, C5, 2, AS4, 2, GS4, 4, G4, 4, F4, 3, DS4, 1, F4, 4, G4, 8,
    // eb d c, bb c d eb
    DS5, 8, D5, 4, C5, 4, AS4, 3, C5, 1, D5, 4, DS5, 8,
    // c bb ab f d f bb, g f eb d
    C5, 2, AS4, 2, GS4, 2, F4, 2, D4, 2, F4, 2, AS4, 4, G4, 3, F4, 1, DS4, 4, D4, 4,
    // g ab bb c d, eb (held) d c bb
    G4, 2, GS4, 2, AS4, 4, C5, 2, D5, 2, DS5, 9, D5, 3, C5, 4, AS4, 4,
    // ab g f ab bb, d f
    GS4, 2, G4, 2, F4, 4, GS4, 4, AS4, 4, D4, 2, F4, 2,
    // eb f eb
    DS4, 2, F4, 4, DS4, 4,
    TUNE_END,
};
// clang-format on

const Tune BuiltInTunes[BUILT_IN_TUNE_COUNT] = {
    DanubeTune, TavinoTune, FerilaTune, MexicoTune, QuelisTune,
    StarsTune,  LupTune,    BugTune,    WeaselTune,
};

}  // namespace cgapiano

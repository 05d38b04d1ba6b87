/* The one message the helper sends before anything else: whether its open or echo worked. */
#ifndef ZUBI_RAWSOCK_ANSWER_H
#define ZUBI_RAWSOCK_ANSWER_H

#include <stdint.h>

struct zubi_rawsock_answer {
    int32_t code;     /* 0, or the errno of what failed */
    int32_t answered; /* echo: the matching reply came */
    int32_t rtt_ms;   /* echo: its round trip */
};

#endif

// The built-in crude calibration: 21 curves (-3000 mA to +3000 mA in 300 mA steps) of 21 points
// (0 % to 100 % in 5 % steps).
//
// Rows 0 (-3000 mA), 10 (rest) and 20 (+3000 mA) are measured. The others are interpolated
// linearly, point by point, between the two measured rows around them (row r between 0 and 10
// takes r/10 of the way from row 0 to row 10, and likewise above 10), rounded to the nearest mV.
// Every measured row rises and lies below the next one at each point, so every derived row
// rises too and lies strictly between its neighbours; the encoder below checks both.
#include <power/power_service/battery/battery.h>

// Not constexpr and never defined: reaching it while the table is encoded at compile time is a
// compile error.
void power_crude_cal_encode_error(const char* reason);

namespace {

constexpr int kPoints = 21;
constexpr int kCurrents = 21;
constexpr int kRowBytes = kPoints + 4;

constexpr uint16_t kCurvesMv[kCurrents][kPoints] = {
    {2643, 2738, 2849, 2956, 3034, 3094, 3141, 3190, 3239, 3288, 3336,
     3384, 3419, 3472, 3512, 3560, 3609, 3649, 3678, 3705, 3893}, // -3000 mA
    {2681, 2789, 2898, 3002, 3078, 3138, 3184, 3233, 3281, 3330, 3378,
     3426, 3462, 3513, 3553, 3601, 3650, 3690, 3718, 3744, 3921}, // -2700 mA
    {2720, 2841, 2947, 3047, 3122, 3181, 3227, 3276, 3324, 3372, 3420,
     3467, 3504, 3554, 3594, 3643, 3691, 3730, 3758, 3783, 3949}, // -2400 mA
    {2758, 2892, 2996, 3093, 3166, 3225, 3271, 3319, 3366, 3414, 3462,
     3509, 3547, 3596, 3636, 3684, 3732, 3771, 3797, 3822, 3977}, // -2100 mA
    {2796, 2943, 3045, 3138, 3210, 3268, 3314, 3362, 3409, 3456, 3504,
     3551, 3589, 3637, 3677, 3726, 3773, 3812, 3837, 3861, 4005}, // -1800 mA
    {2835, 2995, 3094, 3184, 3255, 3312, 3357, 3405, 3451, 3499, 3546,
     3593, 3632, 3678, 3718, 3767, 3815, 3853, 3877, 3900, 4033}, // -1500 mA
    {2873, 3046, 3142, 3230, 3299, 3356, 3400, 3447, 3493, 3541, 3587,
     3634, 3675, 3719, 3759, 3808, 3856, 3893, 3917, 3938, 4061}, // -1200 mA
    {2911, 3097, 3191, 3275, 3343, 3399, 3443, 3490, 3536, 3583, 3629,
     3676, 3717, 3760, 3800, 3850, 3897, 3934, 3957, 3977, 4089}, // -900 mA
    {2949, 3148, 3240, 3321, 3387, 3443, 3487, 3533, 3578, 3625, 3671,
     3718, 3760, 3802, 3842, 3891, 3938, 3975, 3996, 4016, 4117}, // -600 mA
    {2988, 3200, 3289, 3366, 3431, 3486, 3530, 3576, 3621, 3667, 3713,
     3759, 3802, 3843, 3883, 3933, 3979, 4015, 4036, 4055, 4145}, // -300 mA
    {3026, 3251, 3338, 3412, 3475, 3530, 3573, 3619, 3663, 3709, 3755,
     3801, 3845, 3884, 3924, 3974, 4020, 4056, 4076, 4094, 4173}, // +0 mA
    {3067, 3300, 3383, 3452, 3511, 3563, 3604, 3648, 3689, 3733, 3778,
     3822, 3864, 3901, 3939, 3987, 4031, 4066, 4084, 4103, 4177}, // +300 mA
    {3107, 3348, 3428, 3491, 3547, 3596, 3635, 3676, 3715, 3757, 3800,
     3842, 3882, 3918, 3955, 4000, 4043, 4075, 4093, 4112, 4181}, // +600 mA
    {3148, 3397, 3473, 3531, 3582, 3629, 3667, 3705, 3742, 3781, 3823,
     3863, 3901, 3935, 3970, 4013, 4054, 4085, 4101, 4120, 4185}, // +900 mA
    {3189, 3445, 3518, 3570, 3618, 3662, 3698, 3733, 3768, 3805, 3845,
     3884, 3920, 3952, 3985, 4026, 4065, 4094, 4110, 4129, 4189}, // +1200 mA
    {3230, 3494, 3563, 3610, 3654, 3695, 3729, 3762, 3794, 3830, 3868,
     3905, 3939, 3969, 4001, 4039, 4077, 4104, 4118, 4138, 4193}, // +1500 mA
    {3270, 3543, 3607, 3649, 3690, 3727, 3760, 3790, 3820, 3854, 3890,
     3925, 3957, 3985, 4016, 4052, 4088, 4113, 4126, 4147, 4197}, // +1800 mA
    {3311, 3591, 3652, 3689, 3726, 3760, 3791, 3819, 3846, 3878, 3913,
     3946, 3976, 4002, 4031, 4065, 4099, 4123, 4135, 4156, 4201}, // +2100 mA
    {3352, 3640, 3697, 3728, 3761, 3793, 3823, 3847, 3873, 3902, 3935,
     3967, 3995, 4019, 4046, 4078, 4110, 4132, 4143, 4164, 4205}, // +2400 mA
    {3392, 3688, 3742, 3768, 3797, 3826, 3854, 3876, 3899, 3926, 3958,
     3987, 4013, 4036, 4062, 4091, 4122, 4142, 4152, 4173, 4209}, // +2700 mA
    {3433, 3737, 3787, 3807, 3833, 3859, 3885, 3904, 3925, 3950, 3980,
     4008, 4032, 4053, 4077, 4104, 4133, 4151, 4160, 4182, 4213}, // +3000 mA
};

struct Encoded {
    uint8_t bytes[kCurrents * kRowBytes];
};

constexpr void put_u16(uint8_t* at, uint16_t value) {
    at[0] = (uint8_t)(value & 0xFF);
    at[1] = (uint8_t)(value >> 8);
}

// Entries 0, 1, n-2, n-1 whole, the others as one-byte steps; fails to compile on a step that
// does not fit, a row that does not rise, or a row not above the one before.
constexpr Encoded encode() {
    Encoded e{};
    for (int r = 0; r < kCurrents; r++) {
        const uint16_t* mv = kCurvesMv[r];
        uint8_t* row = e.bytes + r * kRowBytes;
        for (int k = 0; k < kPoints; k++) {
            if ((k > 0 && mv[k] <= mv[k - 1]) || (r > 0 && mv[k] <= kCurvesMv[r - 1][k])) {
                power_crude_cal_encode_error("curves must rise along each row and from row to row");
            }
        }
        put_u16(row, mv[0]);
        put_u16(row + 2, mv[1]);
        for (int k = 2; k < kPoints - 2; k++) {
            int step = mv[k] - mv[k - 1];
            if (step < -128 || step > 127) {
                power_crude_cal_encode_error("step does not fit a signed byte");
            }
            row[4 + (k - 2)] = (uint8_t)(int8_t)step;
        }
        put_u16(row + kRowBytes - 4, mv[kPoints - 2]);
        put_u16(row + kRowBytes - 2, mv[kPoints - 1]);
    }
    return e;
}

constexpr Encoded kEncoded = encode();

PowerBatCalibration power_crude_cal = {
    kEncoded.bytes, kPoints, kCurrents, 3000, 10, true,
};

} // namespace

PowerBatCalibration* power_get_crude_calibration(void) {
    return &power_crude_cal;
}

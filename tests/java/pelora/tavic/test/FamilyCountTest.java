package pelora.tavic.test;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.Map;
import java.util.TreeMap;

import org.junit.jupiter.api.Test;

/** Each family's table holds exactly its members: a member lost or added shows here. */
class FamilyCountTest
{
    @Test
    void everyFamilyHasItsMembers()
    {
        Map<String, Integer> expected = new TreeMap<>();
        expected.put("memory/malloc_free.tbl", 31);
        expected.put("memory/set.tbl", 57);
        expected.put("memory/copy.tbl", 86);
        expected.put("memory/copy_planar.tbl", 20);
        expected.put("memory/convert.tbl", 20);
        expected.put("memory/border_swap.tbl", 5);
        expected.put("arithmetic_constant/addc_mulc_subc_divc_integer.tbl", 112);
        expected.put("arithmetic_constant/addc_mulc_subc_divc_complex_float.tbl", 112);
        expected.put("arithmetic_constant/mulcscale_absdiffc.tbl", 19);
        expected.put("arithmetic_image/add_mul_sub_div_integer.tbl", 116);
        expected.put("arithmetic_image/add_mul_sub_div_complex_float.tbl", 112);
        expected.put("arithmetic_image/accumulation.tbl", 18);
        expected.put("arithmetic_image/mulscale_div_round.tbl", 40);
        expected.put("arithmetic_image/unary.tbl", 109);
        expected.put("logical_alpha/bitwise_constant.tbl", 72);
        expected.put("logical_alpha/shift_constant.tbl", 64);
        expected.put("logical_alpha/bitwise_image.tbl", 80);
        expected.put("logical_alpha/alpha_comp_constant.tbl", 13);
        expected.put("logical_alpha/alpha_comp_pixel.tbl", 12);
        expected.put("logical_alpha/alpha_premul.tbl", 20);
        expected.put("statistics_filtering/threshold_compare.tbl", 5);
        expected.put("statistics_filtering/statistics.tbl", 17);
        expected.put("statistics_filtering/histogram_even_range.tbl", 43);
        expected.put("statistics_filtering/filter_morphology.tbl", 20);
        expected.put("statistics_filtering/jpeg_quant_dct.tbl", 5);
        expected.put("geometry/transform_queries.tbl", 8);
        expected.put("geometry/resize_rotate_mirror.tbl", 30);
        expected.put("geometry/warp_affine.tbl", 48);
        expected.put("geometry/warp_perspective.tbl", 48);
        expected.put("geometry/warp_quad.tbl", 48);
        expected.put("color_graphcut/color_conversion.tbl", 14);
        expected.put("color_graphcut/color_twist.tbl", 3);
        expected.put("color_graphcut/lut_linear.tbl", 3);
        expected.put("color_graphcut/graphcut.tbl", 7);
        Map<String, Integer> actual = new TreeMap<>();
        for (Catalog.Wrapper w : Catalog.wrappers()) {
            actual.merge(w.table, 1, Integer::sum);
        }
        assertEquals(expected, actual);
        assertEquals(1417, Catalog.wrappers().size());
    }
}

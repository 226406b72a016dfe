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
        Map<String, Integer> actual = new TreeMap<>();
        for (Catalog.Wrapper w : Catalog.wrappers()) {
            actual.merge(w.table, 1, Integer::sum);
        }
        for (Map.Entry<String, Integer> e : expected.entrySet()) {
            assertEquals(e.getValue(), actual.get(e.getKey()), e.getKey());
        }
    }
}
